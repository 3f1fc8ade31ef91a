/* An ELF installer for the tests: writes its arguments, one a line, and whether it leads its own session,
   to the file named by CORVANTA_INSTALLER_MARKER. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* marker = getenv("CORVANTA_INSTALLER_MARKER");
  if (!marker) return 2;
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.tmp", marker);
  FILE* out = fopen(tmp, "w");
  if (!out) return 3;
  fprintf(out, "elf\n");
  for (int i = 1; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
  fprintf(out, "session-leader=%s\n", getsid(0) == getpid() ? "yes" : "no");
  fclose(out);
  return rename(tmp, marker) == 0 ? 0 : 4;
}
