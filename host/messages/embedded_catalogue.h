// The catalogue files built into the program.
#pragma once

#include <string>

namespace vekhost {

struct EmbeddedCatalogueFile {
  const char *name;
  const char *text;
};

// Ends with {nullptr, nullptr}.
extern const EmbeddedCatalogueFile kEmbeddedCatalogueFiles[];

class Catalogue;
// Loads every embedded file; false with the reason on a malformed entry.
bool load_embedded_catalogue(Catalogue &catalogue, std::string *error);

}  // namespace vekhost
