/*
 * Turns UTF-8 XML into a tree of elements with expat, either whole through ParseXml or piecemeal
 * through XmlStream, which hands over each chosen element as it closes and then drops it from the
 * tree. Feed drives expat, whose callbacks work on one shared Builder holding the tree, the path
 * of open elements and the first problem. Once a problem is set, the stream accepts no more input.
 * Two separate helpers scan raw bytes for the declared encoding and the root's name without
 * running the parser.
 */
#include "app/xml_document.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace app {
namespace {

// Deeper nesting than any catalogue file has; the limit keeps the tree's
// own destruction from running out of stack.
constexpr size_t kDeepest = 256;
// XML_Parse takes its length as an int, so Feed passes large input on in pieces of this size.
constexpr size_t kChunk = 1 << 20;

// The parser is created without namespace handling, so prefixes arrive as part of the name:
// "v:title" becomes "title".
std::string LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon == nullptr ? name : colon + 1;
}

}  // namespace

struct XmlStream::Builder {
  XML_Parser parser = nullptr;
  std::unique_ptr<XmlElement> root;
  // Path from the root to the element being read. The pointers don't own: the root belongs to
  // `root`, every other element to its parent's children.
  std::vector<XmlElement*> open;
  IsItem is_item;
  OnItem on_item;
  std::string problem;
  int problem_line = 0;
  bool refused = false;  // stopped by a handler, not by expat

  // Keeps the first reason only. XML_FALSE makes the stop final, so the running XML_Parse returns
  // an error and Feed reports this reason.
  void Stop(std::string why) {
    if (problem.empty()) {
      problem = std::move(why);
      refused = true;
      problem_line = static_cast<int>(XML_GetCurrentLineNumber(parser));
    }
    XML_StopParser(parser, XML_FALSE);
  }
};

namespace {

using Builder = XmlStream::Builder;

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& b = *static_cast<Builder*>(data);
  if (b.open.size() >= kDeepest) {
    b.Stop("elements are nested more than " + std::to_string(kDeepest) + " deep");
    return;
  }
  auto element = std::make_unique<XmlElement>();
  element->name = LocalName(name);
  element->line = static_cast<int>(XML_GetCurrentLineNumber(b.parser));
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) element->attributes.emplace_back(LocalName(a[0]), a[1]);
  // Taken before the move, which leaves `element` null; the open path still needs the address.
  XmlElement* raw = element.get();
  if (b.open.empty()) {
    b.root = std::move(element);
  } else {
    b.open.back()->children.push_back(std::move(element));
  }
  b.open.push_back(raw);
}

void OnEnd(void* data, const XML_Char*) {
  auto& b = *static_cast<Builder*>(data);
  if (b.open.empty()) return;
  // The root is never an item, since removal needs a parent. Without an is_item callback
  // everything stays in the tree.
  if (b.open.size() >= 2 && b.is_item && b.is_item(b.open)) {
    // An item's start tag came after every other child of its parent.
    b.on_item(*b.open.back(), b.open);
    // Destroys the item, so on_item must not keep pointers into it. This keeps memory from growing
    // with the number of items.
    b.open[b.open.size() - 2]->children.pop_back();
  }
  b.open.pop_back();
}

void OnText(void* data, const XML_Char* text, int length) {
  auto& b = *static_cast<Builder*>(data);
  // Expat may deliver one run of text in several calls, hence the append. Text around a child is
  // joined: "x<b/>y" gives the parent "xy".
  if (!b.open.empty()) b.open.back()->text.append(text, static_cast<size_t>(length));
}

void OnEntityDeclaration(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
  auto& b = *static_cast<Builder*>(data);
  // Stopping at the declaration means no reference to the entity gets expanded into the tree.
  b.Stop(std::string("the document type declares the entity \"") + name + "\"; a catalogue file declares none");
}

// Skips blanks and what may stand before the first element; returns where
// the first element's "<" is, or npos.
size_t FirstElement(std::string_view text) {
  size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (;;) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size() || text[at] != '<') return std::string_view::npos;
    const std::string_view rest = text.substr(at);
    size_t end;
    if (rest.substr(0, 2) == "<?") {
      end = rest.find("?>");
      if (end != std::string_view::npos) end += 2;
    } else if (rest.substr(0, 4) == "<!--") {
      end = rest.find("-->");
      if (end != std::string_view::npos) end += 3;
    } else if (rest.substr(0, 2) == "<!") {
      // A document type declaration, with its internal subset in brackets.
      const size_t bracket = rest.find('[');
      const size_t close = rest.find('>');
      // With an internal subset the first ">" may close a declaration inside the brackets, so the
      // search is for "]>" instead.
      end = bracket != std::string_view::npos && bracket < close ? rest.find("]>", bracket) : close;
      if (end != std::string_view::npos) end += bracket != std::string_view::npos && bracket < close ? 2 : 1;
    } else {
      return at;
    }
    if (end == std::string_view::npos) return std::string_view::npos;
    // `end` counts from the start of `rest`, so it is added to the position, not assigned.
    at += end;
  }
}

}  // namespace

// Null means the attribute is absent; one that is present but empty gives a pointer to an empty
// string.
const std::string* XmlElement::Attribute(std::string_view attribute) const {
  for (const auto& [name, value] : attributes) {
    if (name == attribute) return &value;
  }
  return nullptr;
}

// Looks at direct children only and returns the first of that name.
const XmlElement* XmlElement::Child(std::string_view child) const {
  for (const auto& c : children) {
    if (c->name == child) return c.get();
  }
  return nullptr;
}

XmlStream::XmlStream(IsItem is_item, OnItem on_item) : b_(std::make_unique<Builder>()) {
  b_->is_item = std::move(is_item);
  b_->on_item = std::move(on_item);
  // An encoding named here overrides the one in the XML declaration, so callers must convert the
  // bytes to UTF-8 first.
  b_->parser = XML_ParserCreate("UTF-8");
  // The callbacks get this raw pointer back; the Builder lives on the heap, so its address stays
  // the same.
  XML_SetUserData(b_->parser, b_.get());
  XML_SetElementHandler(b_->parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(b_->parser, OnText);
  XML_SetEntityDeclHandler(b_->parser, OnEntityDeclaration);
}

XmlStream::~XmlStream() { XML_ParserFree(b_->parser); }

bool XmlStream::Feed(std::string_view utf8, bool last) {
  if (!b_->problem.empty()) return false;
  // The body runs at least once, so an empty final call still tells expat that the document has
  // ended.
  for (size_t at = 0;;) {
    const size_t length = std::min(kChunk, utf8.size() - at);
    // Only the piece that reaches the end of the last input is final: 2.5 MiB goes in as 1, 1 and
    // 0.5, and the third carries the flag.
    const bool end = last && at + length == utf8.size();
    if (XML_Parse(b_->parser, utf8.data() + at, static_cast<int>(length), end ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (b_->problem.empty()) {
        b_->problem = XML_ErrorString(XML_GetErrorCode(b_->parser));
        b_->problem_line = static_cast<int>(XML_GetCurrentLineNumber(b_->parser));
      }
      // A handler's own reason stands as it is; only expat's errors get the prefix.
      if (!b_->refused) b_->problem = "not well-formed XML: " + b_->problem;
      return false;
    }
    at += length;
    if (at == utf8.size()) return true;
  }
}

const XmlElement* XmlStream::root() const { return b_->root.get(); }
const std::string& XmlStream::problem() const { return b_->problem; }
int XmlStream::problem_line() const { return b_->problem_line; }

XmlDocument ParseXml(std::string_view utf8) {
  // With no callbacks no element is taken out, so the tree is complete.
  XmlStream stream(nullptr, nullptr);
  XmlDocument document;
  if (!stream.Feed(utf8, true)) {
    document.problem = stream.problem();
    document.problem_line = stream.problem_line();
    return document;
  }
  document.root = std::move(stream.b_->root);
  return document;
}

std::string XmlDeclaredEncoding(std::string_view bytes) {
  size_t at = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (bytes.substr(at, 5) != "<?xml") return {};
  const size_t end = bytes.find("?>", at);
  // A declaration without its "?>" becomes an empty view, and the result is then empty too.
  const std::string_view declaration = bytes.substr(at, end == std::string_view::npos ? 0 : end - at);
  const size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return {};
  const size_t quote = declaration.find_first_of("\"'", key);
  if (quote == std::string_view::npos) return {};
  // The value ends at the same kind of quote that opened it: encoding='ISO-8859-1' gives
  // ISO-8859-1.
  const size_t close = declaration.find(declaration[quote], quote + 1);
  if (close == std::string_view::npos) return {};
  return std::string(declaration.substr(quote + 1, close - quote - 1));
}

std::string XmlRootName(std::string_view bytes) {
  const size_t at = FirstElement(bytes);
  if (at == std::string_view::npos) return {};
  size_t end = at + 1;
  // Stops at a blank, ">" or "/", so "<v:list a='1'>" and "<list/>" both give "list".
  while (end < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[end])) && bytes[end] != '>' &&
         bytes[end] != '/') {
    ++end;
  }
  std::string name(bytes.substr(at + 1, end - at - 1));
  const size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace app
