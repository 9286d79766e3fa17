// The text form of component streams ("object Name: TClass ... end"), converted to and from the
// binary component format, so that component trees can be kept and edited as text files.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/filer.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// Bounds the nesting of objects, lists and collections so that damaged input cannot exhaust the
// stack; real forms nest a few levels.
struct NestingGuard {
  int& depth;
  NestingGuard(int& d, const char* what) : depth(d) {
    if (++depth > 256) {
      // A constructor that throws gets no destructor call, so the count is taken back here.
      // Without this a refused nesting would leave the depth one too high.
      --depth;
      throw EParserError(std::string(what) + " nested too deeply");
    }
  }
  ~NestingGuard() { --depth; }
};

// ---- binary to text ----

std::string FloatText(double v, char suffix) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  std::string s(buf, r.ptr);
  // Whole numbers come out of to_chars without a point, so 3 would be read back as an integer;
  // "3.0" keeps it a float for TextParser::ReadNumber. A form such as 1e+20 already shows what it
  // is.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": inf and nan
  if (suffix) s += suffix;
  return s;
}

// Quoted text: printable characters inside quotes (a quote doubled), control characters as #n.
std::string QuotedText(const std::string& s) {
  if (s.empty()) return "''";
  std::string out;
  bool open = false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Traced for a, line feed, b: the quote opens for a, closes before #10 and opens again for b,
    // which gives 'a'#10'b'. Bytes from 32 up, UTF-8 sequences included, are copied as they are.
    if (c < 32) {
      if (open) out += '\'';
      open = false;
      out += "#" + std::to_string(c);
    } else {
      if (!open) out += '\'';
      open = true;
      out += ch;
      if (ch == '\'') out += '\'';
    }
  }
  if (open) out += '\'';
  return out;
}

class TextWriter {
public:
  TextWriter(TReader& R, std::string& Out) : r(R), out(Out) {}

  void Object(int indent) {
    NestingGuard guard(depth, "Objects");
    uint8_t flags = 0;
    int64_t childPos = -1;
    uint8_t b = 0;
    r.Read(&b, 1);
    // A byte whose high half is F is an optional prefix with flags in its low half: 1 for
    // inherited, 2 for a child position that follows, 4 for inline. So F3 means inherited with a
    // position.
    if ((b & 0xF0) == 0xF0) {
      flags = b & 0x0F;
      if (flags & 2) childPos = r.ReadInt64();
    } else {
      r.SetPosition(r.Position() - 1);
    }
    // The stream holds the class before the name while the text shows the name first;
    // BinaryWriter::Object writes them in this same order.
    std::string cls = r.ReadStr();
    std::string name = r.ReadStr();
    std::string pad(static_cast<size_t>(indent), ' ');
    out += pad + ((flags & 1) ? "inherited " : (flags & 4) ? "inline " : "object ");
    out += name.empty() ? cls : name + ": " + cls;
    if (childPos >= 0) out += " [" + std::to_string(childPos) + "]";
    out += "\n";
    // Two lists follow each other: the properties, whose end Properties itself reads, then the
    // child objects, whose end is read below. Skipping either end marker would misread everything
    // after it.
    Properties(indent + 2);
    while (!r.EndOfList()) Object(indent + 2);
    r.ReadListEnd();
    out += pad + "end\n";
  }

private:
  void Properties(int indent) {
    while (!r.EndOfList()) {
      out += std::string(static_cast<size_t>(indent), ' ') + r.ReadStr() + " = ";
      Value(indent);
      out += "\n";
    }
    r.ReadListEnd();
  }

  void Value(int indent) {
    NestingGuard guard(depth, "Values");
    const std::string pad(static_cast<size_t>(indent) + 2, ' ');
    switch (r.NextValue()) {
      case vaList:
        r.ReadListBegin();
        out += "(";
        while (!r.EndOfList()) {
          out += "\n" + pad;
          Value(indent + 2);
        }
        r.ReadListEnd();
        out += ")";
        break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64: out += std::to_string(r.ReadInt64()); break;
      case vaExtended: out += FloatText(r.ReadFloat(), 0); break;
      // The suffix carries the stored type through the text: s, c and d bring BinaryWriter::Value
      // back to a single, a currency or a date, and a number with none becomes a plain float.
      case vaSingle: out += FloatText(r.ReadSingle(), 's'); break;
      case vaCurrency: out += FloatText(r.ReadCurrency(), 'c'); break;
      case vaDate: out += FloatText(r.ReadDate(), 'd'); break;
      case vaString:
      case vaLString:
      case vaWString:
      case vaUTF8String: out += QuotedText(r.ReadString()); break;
      case vaIdent:
      case vaFalse:
      case vaTrue:
      case vaNil:
      case vaNull: out += r.ReadIdent(); break;
      case vaSet: {
        out += "[";
        bool first = true;
        for (const auto& n : r.ReadSet()) {
          out += (first ? "" : ", ") + n;
          first = false;
        }
        out += "]";
        break;
      }
      case vaBinary: {
        static const char digits[] = "0123456789ABCDEF";
        std::vector<uint8_t> data = r.ReadBinary();
        out += "{";
        for (size_t i = 0; i < data.size(); ++i) {
          // Each row holds 32 bytes, so 64 digits; empty data gives just "{}". The line breaks are
          // for reading only, since TextParser::Binary skips blanks.
          if (i % 32 == 0) out += "\n" + pad;
          out += digits[data[i] >> 4];
          out += digits[data[i] & 15];
        }
        out += "}";
        break;
      }
      case vaCollection: {
        r.ReadValue();
        out += "<";
        while (!r.EndOfList()) {
          out += "\n" + pad + "item";
          TValueType v = r.NextValue();
          if (v == vaInt8 || v == vaInt16 || v == vaInt32 || v == vaInt64)
            out += " [" + std::to_string(r.ReadInt64()) + "]";
          out += "\n";
          r.ReadListBegin();
          // The item word stands at indent + 2, so its properties go two further, to indent + 4.
          // Properties also reads the list end that closes the item.
          Properties(indent + 4);
          out += pad + "end";
        }
        r.ReadListEnd();
        out += ">";
        break;
      }
    }
  }

  TReader& r;
  std::string& out;
  // One counter for objects and values together: a property value in the root object is already at
  // level 2, so the limit of 256 applies to the mixed depth.
  int depth = 0;
};

// ---- text to binary ----

enum class Tok { End, Ident, Integer, Float, String, Symbol };

class TextParser {
public:
  explicit TextParser(std::string Text) : s(std::move(Text)) { Next(); }

  Tok token = Tok::End;
  std::string text;    // identifier, symbol, or the decoded string
  int64_t intValue = 0;
  double floatValue = 0;
  char floatSuffix = 0;
  int line = 1;

  [[noreturn]] void Error(const std::string& What) const {
    // Names the line where the current token began, not the one scanning has reached. A bad digit
    // deep inside a binary block is therefore reported at the line of its "{".
    throw EParserError(What + " on line " + std::to_string(tokenLine));
  }
  void Expect(const char* symbol) {
    if (token != Tok::Symbol || text != symbol) Error(std::string("'") + symbol + "' expected");
    Next();
  }
  bool IsSymbol(const char* symbol) const { return token == Tok::Symbol && text == symbol; }
  bool IsIdent(const char* word) const { return token == Tok::Ident && SameText(text, word); }
  std::string Ident() {
    if (token != Tok::Ident) Error("Identifier expected");
    std::string id = text;
    Next();
    return id;
  }

  void Next() {
    SkipBlanks();
    tokenLine = line;
    // ReadString appends to text and ReadNumber sets a suffix only when it sees one, so both have
    // to be cleared before each token.
    text.clear();
    floatSuffix = 0;
    if (p >= s.size()) {
      token = Tok::End;
      return;
    }
    char c = s[p];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t b = p;
      while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_' || s[p] == '.'))
        ++p;
      text = s.substr(b, p - b);
      token = Tok::Ident;
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
               ((c == '-' || c == '+') && p + 1 < s.size() &&
                (std::isdigit(static_cast<unsigned char>(s[p + 1])) || s[p + 1] == '$'))) {
      ReadNumber();
    } else {
      text = std::string(1, c);
      ++p;
      token = Tok::Symbol;
    }
  }

  // Hexadecimal digits up to "}", blanks and line breaks between them ignored.
  std::vector<uint8_t> Binary() {
    // Called while "{" is the current token: Next takes just that one character for a symbol, so p
    // stands right behind the brace.
    std::vector<uint8_t> out;
    int nibble = -1;
    for (; p < s.size() && s[p] != '}'; ++p) {
      char c = s[p];
      if (c == '\n') ++line;
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                          : -1;
      if (d < 0) Error("Invalid binary value");
      // The first digit of a pair waits in nibble, where -1 means none: 4 then F gives 4 * 16 + 15
      // = 79. A digit still waiting at "}" is an error.
      if (nibble < 0) {
        nibble = d;
      } else {
        out.push_back(static_cast<uint8_t>(nibble * 16 + d));
        nibble = -1;
      }
    }
    if (p >= s.size() || nibble >= 0) Error("Invalid binary value");
    ++p;
    Next();
    return out;
  }

private:
  void SkipBlanks() {
    while (p < s.size()) {
      char c = s[p];
      if (c == '\n') ++line;
      if (!std::isspace(static_cast<unsigned char>(c))) break;
      ++p;
    }
  }

  // 'text' and #code parts, joined directly or by "+" between parts. A #code is a Unicode code
  // point; the halves of a UTF-16 surrogate pair written as two codes in a row (#55357#56832)
  // make one character, and a half without its partner becomes U+FFFD.
  void ReadString() {
    char32_t high = 0;  // a first half waiting for its second
    auto flushHigh = [&] {
      if (high) AppendUtf8(text, 0xFFFD);
      high = 0;
    };
    for (;;) {
      if (p < s.size() && s[p] == '\'') {
        // A quoted part ends any wait for a second half, so #55357'a' becomes U+FFFD and then a.
        flushHigh();
        ++p;
        for (;;) {
          if (p >= s.size() || s[p] == '\n') Error("Invalid string constant");
          if (s[p] == '\'') {
            if (p + 1 < s.size() && s[p + 1] == '\'') {
              text += '\'';
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          text += s[p++];
        }
      } else if (p < s.size() && s[p] == '#') {
        ++p;
        size_t b = p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        // Seven digits give at most 9999999, which fits 32 bits, so stoul cannot overflow; the
        // largest code point, 1114111, has seven.
        if (b == p || p - b > 7) Error("Invalid string constant");
        uint32_t code = static_cast<uint32_t>(std::stoul(s.substr(b, p - b)));
        if (code > 0x10FFFF) Error("Invalid string constant");
        if (high && code >= 0xDC00 && code <= 0xDFFF) {
          // For #55357#56832 the halves give 61 * 1024 = 62464 and 512; with 65536 added that is
          // 128512, U+1F600.
          AppendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
          high = 0;
        } else {
          flushHigh();
          if (code >= 0xD800 && code <= 0xDBFF) high = code;
          else AppendUtf8(text, code);  // a lone second half becomes U+FFFD there
        }
      } else {
        // A "+" continues the string with the next part, possibly on the next line.
        size_t save = p;
        // Looking past blanks may move over line breaks. If no further part follows, position and
        // line go back together, or those breaks would be counted twice and the "+" lost to the
        // next token.
        int saveLine = line;
        SkipBlanks();
        if (p < s.size() && s[p] == '+') {
          ++p;
          SkipBlanks();
          if (p < s.size() && (s[p] == '\'' || s[p] == '#')) continue;
        }
        p = save;
        line = saveLine;
        break;
      }
    }
    flushHigh();
    token = Tok::String;
  }

  void ReadNumber() {
    size_t b = p;
    bool neg = false;
    // Next comes here with a sign only when a digit or "$" stands right after it, so stepping over
    // the sign needs no length check. Any other sign is a symbol of its own.
    if (s[p] == '-' || s[p] == '+') neg = s[p++] == '-';
    if (s[p] == '$') {
      ++p;
      size_t h = p;
      while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p]))) ++p;
      if (h == p || p - h > 16) Error("Number expected");
      // At most 16 digits, so the value fits 64 bits and stoull cannot fail. The bits are taken as
      // signed: $FFFFFFFFFFFFFFFF is -1.
      uint64_t v = std::stoull(s.substr(h, p - h), nullptr, 16);
      intValue = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
      token = Tok::Integer;
      return;
    }
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    bool isFloat = false;
    if (p < s.size() && s[p] == '.') {
      isFloat = true;
      ++p;
      while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    }
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
      isFloat = true;
      ++p;
      if (p < s.size() && (s[p] == '-' || s[p] == '+')) ++p;
      while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    }
    std::string num = s.substr(b, p - b);
    if (p < s.size() && (s[p] == 's' || s[p] == 'S' || s[p] == 'c' || s[p] == 'C' || s[p] == 'd' ||
                         s[p] == 'D')) {
      // A suffix alone makes a float, so 12d is a date although it has no point. The letter is
      // left out of num, which from_chars must use up to the last character.
      isFloat = true;
      floatSuffix = static_cast<char>(std::tolower(static_cast<unsigned char>(s[p++])));
    }
    // from_chars takes a minus but no plus.
    const char* first = num.data() + (num[0] == '+' ? 1 : 0);
    if (isFloat) {
      auto r = std::from_chars(first, num.data() + num.size(), floatValue);
      // The end check catches what from_chars leaves unread: from 1e it takes the 1 and stops at
      // the e.
      if (r.ec != std::errc() || r.ptr != num.data() + num.size()) Error("Number expected");
      token = Tok::Float;
    } else {
      auto r = std::from_chars(first, num.data() + num.size(), intValue);
      if (r.ec != std::errc() || r.ptr != num.data() + num.size()) Error("Number expected");
      token = Tok::Integer;
    }
  }

  std::string s;
  size_t p = 0;
  int tokenLine = 1;
};

class BinaryWriter {
public:
  BinaryWriter(TextParser& P, TWriter& W) : ps(P), w(W) {}

  void Object() {
    NestingGuard guard(depth, "Objects");
    uint8_t flags = 0;
    if (ps.IsIdent("inherited"))
      flags = 1;
    else if (ps.IsIdent("inline"))
      flags = 4;
    else if (!ps.IsIdent("object"))
      ps.Error("'object' expected");
    ps.Next();
    std::string name = ps.Ident();
    // With no colon the single identifier is the class and the name stays empty, the form
    // TextWriter::Object uses for nameless components.
    std::string cls = name;
    if (ps.IsSymbol(":")) {
      ps.Next();
      cls = ps.Ident();
    } else {
      name.clear();
    }
    int64_t childPos = -1;
    if (ps.IsSymbol("[")) {
      ps.Next();
      if (ps.token != Tok::Integer) ps.Error("Number expected");
      childPos = ps.intValue;
      ps.Next();
      ps.Expect("]");
      flags |= 2;
    }
    if (flags) {
      auto b = static_cast<uint8_t>(0xF0 | flags);
      w.Write(&b, 1);
      if (childPos >= 0) w.WriteInteger(childPos);
    }
    w.WriteStr(cls);
    w.WriteStr(name);
    // These four words end the property part, so properties have to come before the child objects.
    // At the end of the text Ident raises the error, so the loop cannot run on.
    while (!ps.IsIdent("end") && !ps.IsIdent("object") && !ps.IsIdent("inherited") &&
           !ps.IsIdent("inline"))
      Property();
    w.WriteListEnd();
    while (!ps.IsIdent("end")) Object();
    w.WriteListEnd();
    ps.Next();
  }

private:
  void Property() {
    std::string name = ps.Ident();
    ps.Expect("=");
    w.WritePropName(name);
    Value();
  }

  void Value() {
    NestingGuard guard(depth, "Values");
    switch (ps.token) {
      case Tok::Integer:
        w.WriteInteger(ps.intValue);
        ps.Next();
        return;
      case Tok::Float:
        switch (ps.floatSuffix) {
          case 's': w.WriteSingle(static_cast<float>(ps.floatValue)); break;
          case 'c': w.WriteCurrency(ps.floatValue); break;
          case 'd': w.WriteDate(ps.floatValue); break;
          default: w.WriteFloat(ps.floatValue);
        }
        ps.Next();
        return;
      case Tok::String:
        w.WriteString(ps.text);
        ps.Next();
        return;
      case Tok::Ident:
        w.WriteIdent(ps.text);
        ps.Next();
        return;
      case Tok::End: ps.Error("Property value expected");
      case Tok::Symbol: break;
    }
    if (ps.IsSymbol("[")) {
      ps.Next();
      std::vector<std::string> names;
      while (!ps.IsSymbol("]")) {
        names.push_back(ps.Ident());
        // A comma directly before "]" is accepted, since the loop ends on the bracket: [a,] equals
        // [a].
        if (ps.IsSymbol(",")) ps.Next();
        else if (!ps.IsSymbol("]")) ps.Error("']' expected");
      }
      ps.Next();
      w.WriteSet(names);
    } else if (ps.IsSymbol("(")) {
      ps.Next();
      w.WriteListBegin();
      while (!ps.IsSymbol(")")) Value();
      ps.Next();
      w.WriteListEnd();
    } else if (ps.IsSymbol("{")) {
      // Binary must start from the "{" token. A Next before it would read the first digits as a
      // number or a word and drop them.
      std::vector<uint8_t> data = ps.Binary();
      w.WriteBinary(data.data(), static_cast<int64_t>(data.size()));
    } else if (ps.IsSymbol("<")) {
      ps.Next();
      w.WriteValue(vaCollection);
      while (!ps.IsSymbol(">")) {
        if (!ps.IsIdent("item")) ps.Error("'item' expected");
        ps.Next();
        if (ps.IsSymbol("[")) {
          ps.Next();
          if (ps.token != Tok::Integer) ps.Error("Number expected");
          w.WriteInteger(ps.intValue);
          ps.Next();
          ps.Expect("]");
        }
        w.WriteListBegin();
        while (!ps.IsIdent("end")) Property();
        ps.Next();
        w.WriteListEnd();
      }
      ps.Next();
      w.WriteListEnd();
    } else {
      ps.Error("Property value expected");
    }
  }

  TextParser& ps;
  TWriter& w;
  int depth = 0;
};

}  // namespace

void ObjectBinaryToText(TStream* Input, TStream* Output) {
  TReader r(Input, 4096);
  r.ReadSignature();
  // The whole text is gathered before anything is written, so an error while reading leaves Output
  // untouched.
  std::string out;
  TextWriter(r, out).Object(0);
  Output->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void ObjectTextToBinary(TStream* Input, TStream* Output) {
  std::string text(static_cast<size_t>(Input->Size() - Input->Position()), '\0');
  Input->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  // A byte order mark would otherwise become the first token and fail the test for "object".
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  TextParser ps(std::move(text));
  TWriter w(Output, 4096);
  w.WriteSignature();
  BinaryWriter(ps, w).Object();
  // One root object is all a text may hold. Text after it is found only once that object has gone
  // to the writer.
  if (ps.token != Tok::End) ps.Error("End of file expected");
}
