/* Stands in for a library someone placed in the folder the program was built in: whatever process loads it
   leaves a mark and ends at once. */
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void poisoned(void) {
  int fd = open(POISON_MARK, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd >= 0) {
    (void)!write(fd, "loaded\n", 7);
    close(fd);
  }
  _exit(86);
}
