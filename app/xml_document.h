#pragma once
// An XML file read whole into a tree of elements, for the import of other
// catalogue programs' files. The parsing is expat's: well-formed XML only,
// with its line numbers. A document type declaration is passed over, but
// one that declares entities is refused, so that no entity can swell the
// text (and none is fetched). Namespaces are dropped: an element is known
// by its local name ("tc:entry" and "entry" alike).

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

struct XmlElement {
  std::string name;                                             // the local name, without a namespace prefix
  std::vector<std::pair<std::string, std::string>> attributes;  // in the order written, local names
  std::string text;                                             // the character data directly inside
  std::vector<std::unique_ptr<XmlElement>> children;
  int line = 0;  // where its start tag is

  // The value of an attribute; nullptr when it has none.
  const std::string* Attribute(std::string_view attribute) const;
  // The first child of that name; nullptr when there is none.
  const XmlElement* Child(std::string_view child) const;
};

struct XmlDocument {
  std::unique_ptr<XmlElement> root;  // null when the text is not well-formed XML
  std::string problem;               // why not
  int problem_line = 0;
};

// XML read a part at a time as expat parses it, for a file too large to
// hold as a tree: an element that `is_item` takes for an item (given the
// elements open from the root down to it, the root first) is handed whole
// to `on_item` once its end tag is read, and then dropped, so that only
// the items' ancestors and what they hold besides items stay in memory.
// Without `is_item` the whole tree stays.
class XmlStream {
 public:
  using IsItem = std::function<bool(std::span<XmlElement* const> open)>;
  using OnItem = std::function<void(const XmlElement& item, std::span<XmlElement* const> open)>;
  XmlStream(IsItem is_item, OnItem on_item);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Parses the next part of the UTF-8 text, `last` at its end. False once
  // the text is found not to be well-formed XML (problem()).
  bool Feed(std::string_view utf8, bool last);
  // The root element and what is left of the tree; null before its start tag.
  const XmlElement* root() const;
  const std::string& problem() const;
  int problem_line() const;

  struct Builder;

 private:
  friend XmlDocument ParseXml(std::string_view utf8);
  std::unique_ptr<Builder> b_;
};

// Parses UTF-8 text (whatever its declaration says of its encoding: the
// caller has made it UTF-8).
XmlDocument ParseXml(std::string_view utf8);

// The encoding named in the XML declaration at the start of `bytes`
// ("ISO-8859-1"), empty when it names none.
std::string XmlDeclaredEncoding(std::string_view bytes);

// The local name of the first element of `bytes`, past the declaration,
// comments, processing instructions and a document type declaration;
// empty when the text does not begin as XML does.
std::string XmlRootName(std::string_view bytes);

}  // namespace app
