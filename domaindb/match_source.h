// Where the answer of a site lookup came from: the person's block list, their allow list, the
// domain database, or nowhere (a host nobody knows, or an address that is no host).
#pragma once

namespace selk::domaindb {

enum class MatchSource { BlockList, AllowList, Database, Unknown };

}  // namespace selk::domaindb
