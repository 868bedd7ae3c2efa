# Runs the selk-sdb program as a person would (through the emulator in the Windows build): makes a
# key, builds and signs a file from a list, inspects it against the public key with lookups, and
# checks the complaints about a bad list and a bad command line.
#   cmake -DSDB=<program> -DEMULATOR=<emulator or empty> -DWORK=<scratch folder> -P this file
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(sdb expected_code out_var)
  execute_process(COMMAND ${EMULATOR} "${SDB}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  if(NOT code EQUAL ${expected_code})
    message(FATAL_ERROR "selk-sdb ${ARGN}: exit ${code}, expected ${expected_code}\n${out}${err}")
  endif()
  # What the program printed, and that with its complaints (which may hold the emulator's own).
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${out_var}_all "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_in text needle)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected to find\n  ${needle}\nin\n${text}")
  endif()
endfunction()

file(WRITE "${WORK}/list.txt" "# test list\nexample.com adult,social\nfree.example.com -\nwww.Tube.test/Watch/ mixed_adult\n")
sdb(0 pub keygen key.txt)
string(STRIP "${pub}" pub)
sdb(0 again public-key key.txt)
string(STRIP "${again}" again)
if(NOT pub STREQUAL again)
  message(FATAL_ERROR "keygen printed ${pub}, public-key ${again}")
endif()
sdb(1 exists keygen key.txt)
expect_in("${exists_all}" "selk-sdb: key.txt already exists")

sdb(0 built build list.txt db.sdb --sign key.txt --tier test --built-at 2026-01-02T03:04:05Z
    --source "t,Test list,CC0,https://example.org/")
expect_in("${built}" "wrote db.sdb: 2 domains, 1 path rows")
expect_in("${built}" "signed")

sdb(0 shown inspect db.sdb --public-key "${pub}" --lookup https://a.b.example.com/x
    --lookup free.example.com --lookup tube.test/watch/later --lookup other.test)
expect_in("${shown}" "built_at: 2026-01-02T03:04:05Z\ntier: test\n")
expect_in("${shown}" "source: t (Test list, CC0, https://example.org/)\n")
expect_in("${shown}" "map keys: 2\npath rows: 1\nsignature: verified with the given key\n")
expect_in("${shown}" "lookup https://a.b.example.com/x: domain example.com, categories adult,social\n")
expect_in("${shown}" "lookup free.example.com: domain free.example.com, categories -\n")
expect_in("${shown}" "lookup tube.test/watch/later: domain tube.test, path watch, categories mixed_adult\n")
expect_in("${shown}" "lookup other.test: not held\n")

sdb(0 unchecked inspect db.sdb)
expect_in("${unchecked}" "signature: present, not checked\n")
sdb(0 other_pub keygen other.txt)
string(STRIP "${other_pub}" other_pub)
sdb(1 wrong inspect db.sdb --public-key "${other_pub}")
expect_in("${wrong_all}" "selk-sdb: db.sdb: signature: does not match the pinned key")

file(WRITE "${WORK}/bad.txt" "example.com adult\nexample.org adult,nonsense\n")
sdb(1 bad build bad.txt bad.sdb)
expect_in("${bad_all}" "selk-sdb: bad.txt: line 2: unknown category `nonsense`")
if(EXISTS "${WORK}/bad.sdb")
  message(FATAL_ERROR "a bad list left a file behind")
endif()
sdb(2 no_args)
expect_in("${no_args_all}" "selk-sdb: no command given\nusage: selk-sdb build LIST OUT")
sdb(2 no_out build list.txt)
expect_in("${no_out_all}" "selk-sdb: build needs a list and an output file")
file(WRITE "${WORK}/cut.sdb" "SELKDB0")
sdb(1 cut inspect cut.sdb)
expect_in("${cut_all}" "selk-sdb: cut.sdb: not a usable device file: the magic is cut short")
sdb(2 bad_option inspect db.sdb --verbose)
expect_in("${bad_option_all}" "selk-sdb: unknown option --verbose\nusage:")
