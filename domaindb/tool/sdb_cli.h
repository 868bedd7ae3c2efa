// The command-line tool `selk-sdb`: builds a domain-database file from a plain text list
// (domaindb/tool/domain_list.h), signs it with an Ed25519 key from a file, and inspects a file
// (header, counts, the signature against a public key, lookups).
//
// `run_sdb` is the whole program without the process around it: it takes the arguments after the
// program name, writes what the program prints to `out` and its complaints to `err`, and answers
// the exit code: 0 done, 1 failed (the reason in `err`), 2 bad usage (the usage text in `err`).
// It touches only the files named in the arguments.
#pragma once

#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/clock.h"

namespace selk::domaindb {

extern const char kSdbUsage[];

// `clock` gives the default `built_at` of a new file.
int run_sdb(const std::vector<std::string>& args, std::string& out, std::string& err,
            const base::Clock& clock = base::SystemClock::instance());

// Unix epoch milliseconds as "YYYY-MM-DDTHH:MM:SSZ".
using base::utc_timestamp;

}  // namespace selk::domaindb
