// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the files of a FAT or exFAT image, one line each: the path, the packed modification
// fields, the hundredths and the offset byte, tab-separated. Usage: list_entries IMAGE

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/volumes/directory_entries.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: list_entries IMAGE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto image = kalendo::volume_test::ReadImage(bytes);
  if (!image) {
    std::cerr << "list_entries: " << argv[1] << " is neither a FAT nor an exFAT image\n";
    return 1;
  }
  for (const auto& entry : image->entries) {
    std::cout << entry.path << (entry.directory ? "/" : "") << '\t' << entry.modified << '\t'
              << entry.hundredths << '\t' << entry.utc_offset << '\n';
  }
  return 0;
}
