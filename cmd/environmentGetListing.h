// Decoding the environment listing into the members its table shows, and no more.
#pragma once

#include "pkg/json/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::cmd {

// What decodeRecords keeps of each record: the members named in `members`, each whole,
// except `counted`, whose value, when it is a list, becomes a list of as many nulls.
struct RecordShape {
  std::vector<std::string> members;
  std::string counted;
};

// A JSON list of objects (JSON null for an empty list; a null element for an object with
// no members) decoded as client::ParseCollection decodes it, with every member that
// `shape` does not keep left out. Numbers become doubles, the last of repeated names wins.
// nullopt when the text is anything else, holds a NUL byte, or nests deeper than the JSON
// reader admits (deep skipped values included): the caller then decodes it with
// ParseCollection, which says why. Never keeps more than `shape`, so a listing of large records
// costs little more than the members shown.
std::optional<std::vector<json::JSONObject>> decodeRecords(std::string_view body,
                                                           const RecordShape& shape);

}  // namespace kelv::cmd
