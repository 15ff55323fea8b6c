// A stand-in pkzip.exe for the Windows tests: it writes the command line it
// was given into the file KELVO_RECORD names, and lists nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* record = std::getenv("KELVO_RECORD");
  if (record == nullptr) return 3;
  std::FILE* file = std::fopen(record, "wb");
  if (file == nullptr) return 4;
  std::fputs(GetCommandLineA(), file);
  std::fclose(file);
  return 0;
}
