// Loading the catalogue files built into the program.
#include "host/messages/embedded_catalogue.h"

#include "host/messages/messages.h"

namespace vekhost {

bool load_embedded_catalogue(Catalogue &catalogue, std::string *error) {
  for (const EmbeddedCatalogueFile *file = kEmbeddedCatalogueFiles; file->name != nullptr; ++file)
    if (!catalogue.load_text(file->text, file->name, error)) return false;
  return true;
}

}  // namespace vekhost
