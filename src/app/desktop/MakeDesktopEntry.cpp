// Writes the menu entry from its template at build time, with the MIME types of the format
// table in place of @MIME_TYPES@.
// Usage: make-desktop-entry TEMPLATE OUTPUT

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/PictureFormats.h"

namespace {

// "type/a;type/b;": each published format's types once, in the table's order.
std::string MimeTypeList() {
  std::vector<std::string_view> Types;
  for (const larkspan::TPictureFormat& Format : larkspan::kPictureFormats) {
    if (!Format.Published()) continue;
    larkspan::ForEachWord(Format.MimeTypes, [&Types](std::string_view Type) {
      for (const std::string_view Listed : Types)
        if (Listed == Type) return;
      Types.push_back(Type);
    });
  }
  std::string List;
  for (const std::string_view Type : Types) List.append(Type).append(";");
  return List;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 3) {
    std::cerr << "usage: make-desktop-entry TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream In(Argv[1]);
  std::stringstream Text;
  Text << In.rdbuf();
  std::string Entry = Text.str();
  constexpr std::string_view kPlace = "@MIME_TYPES@";
  const std::size_t At = Entry.find(kPlace);
  if (!In || At == std::string::npos) {
    std::cerr << "make-desktop-entry: " << Argv[1] << " holds no " << kPlace << "\n";
    return 1;
  }
  Entry.replace(At, kPlace.size(), MimeTypeList());
  std::ofstream Out(Argv[2], std::ios::binary);
  Out << Entry;
  return Out.flush() ? 0 : 1;
}
