// fontgen INPUT OUTPUT: checks the glyph file INPUT (font8x8.txt) and writes
// OUTPUT, the C++ source of text::font8x8.  On a fault it prints
// "INPUT:LINE: what" to stderr, writes nothing and exits with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "services/text/fontgen/font_parse.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fontgen FONT8X8.TXT OUTPUT.cpp\n";
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": cannot open\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  fontgen::Font font{};
  const std::string error = fontgen::parse_font(text.str(), input, font);
  if (!error.empty()) {
    std::cerr << error << "\n";
    return 1;
  }

  // Written beside the target and renamed, so a failed run leaves no half file.
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << fontgen::emit_source(font, "font8x8.txt");
    if (!out.flush()) {
      std::cerr << temporary << ": cannot write\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::cerr << output << ": cannot replace\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
