// The four legal documents shown in set-up. Their wording is the product's legal text, supplied
// with the product; until then each section says so plainly rather than inventing terms.
export const kLegalVersion = '2026-12-14.3';

export interface LegalDocument {
  button: string;
  slug: string;
  title: string;
  sections: number;
}

export const kLegalDocuments: LegalDocument[] = [
  { button: 'Beta terms', slug: 'terms', title: 'Beta agreement and software license', sections: 11 },
  { button: 'Privacy', slug: 'privacy', title: 'Privacy notice', sections: 11 },
  { button: 'Monitoring consent', slug: 'consent', title: 'Monitoring and device authorization', sections: 6 },
  { button: 'Acceptable use', slug: 'use', title: 'Acceptable use policy', sections: 5 },
];

export const kSuppliedWithProduct = 'The text of this section is supplied with the product.';
