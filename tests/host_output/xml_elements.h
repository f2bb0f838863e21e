// Test support: parses a document with expat, so a drawing is checked for being
// well-formed XML, and lists its elements with their attributes and texts.
#pragma once

#include <expat.h>

#include <map>
#include <string>
#include <vector>

namespace vekhost::output::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // character data directly inside
};

// The pointers named returns point into elements, so they hold only while this document lives and
// elements is not changed. Calling it on a temporary document leaves them dangling.
struct XmlDocument {
  std::string error;  // empty when well-formed
  std::vector<XmlElement> elements;  // in document order
  std::vector<const XmlElement *> named(const std::string &name) const {
    std::vector<const XmlElement *> out;
    for (const XmlElement &e : elements)
      if (e.name == name) out.push_back(&e);
    return out;
  }
};

inline XmlDocument parse_xml(const std::string &text) {
  struct State {
    XmlDocument doc;
    // Indexes rather than pointers, since elements may reallocate as nested elements are appended.
    std::vector<std::size_t> open;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void *data, const XML_Char *name, const XML_Char **attributes) {
        auto &s = *static_cast<State *>(data);
        XmlElement element;
        element.name = name;
        // Expat passes names and values alternately and ends the array with a null name.
        for (int i = 0; attributes[i] != nullptr; i += 2) element.attributes[attributes[i]] = attributes[i + 1];
        s.open.push_back(s.doc.elements.size());
        s.doc.elements.push_back(std::move(element));
      },
      [](void *data, const XML_Char *) { static_cast<State *>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *chars, int length) {
    auto &s = *static_cast<State *>(data);
    // Expat may deliver one run of text in several pieces, so they are appended. Text goes to the
    // innermost open element: <a>x<b>y</b>z</a> gives a the text "xz" and b "y".
    if (!s.open.empty()) s.doc.elements[s.open.back()].text.append(chars, static_cast<std::size_t>(length));
  });
  // The final 1 marks the end of input, so an element left open is an error too.
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR)
    state.doc.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                      std::to_string(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  return state.doc;
}

}  // namespace vekhost::output::testing
