# Writes OUTPUT: a C++ source holding every catalogue file given in FILES (a
# |-separated list), so the program carries its messages with it.
set(content "// Written at build time from host/messages/catalogue/*.msg.\n#include \"host/messages/embedded_catalogue.h\"\n\nnamespace vekhost {\nconst EmbeddedCatalogueFile kEmbeddedCatalogueFiles[] = {\n")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file ${FILES})
  file(READ ${file} text)
  get_filename_component(name ${file} NAME)
  string(APPEND content "  {\"${name}\", R\"vekmsg(${text})vekmsg\"},\n")
endforeach()
string(APPEND content "  {nullptr, nullptr}};\n}  // namespace vekhost\n")
file(WRITE ${OUTPUT}.tmp "${content}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
