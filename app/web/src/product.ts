// Product content that the product supplies and replaces: its public site, shown in hints.
// A reserved example name until then, so no hint points at a stranger's site.
export const kProductSite = 'https://selk.example';
