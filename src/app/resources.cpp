/*
 * Looks up an embedded file by a linear scan of the table.
 */
#include "app/resources.h"

const Resources::Entry* Resources::Find(std::string_view name) {
  for (size_t i = 0; i < kCount; ++i)
    if (name == kEntries[i].name) return &kEntries[i];
  return nullptr;
}
