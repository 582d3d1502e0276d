#pragma once
// The product's file description for evidence records: the description of
// the file inspection, with this PC's Steam, game and Windows folders as the
// placeholders of its location.
#include <optional>
#include <string>

#include "wire/records.h"

namespace Program {

std::optional<Artifact> DescribeFile(const std::string& path, const std::string& kind);

}  // namespace Program
