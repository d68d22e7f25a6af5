// A tiny program for the interpreter tests: prints each argument on its own line in
// brackets. "--cat" as the first argument copies standard input to standard output
// first; "--exit=N" as the first argument ends with status N after printing.

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--cat") == 0) {
    int c;
    while ((c = std::getchar()) != EOF) std::putchar(c);
  }
  for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
  if (argc > 1 && std::strncmp(argv[1], "--exit=", 7) == 0) return std::atoi(argv[1] + 7);
  return 0;
}
