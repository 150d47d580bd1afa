/* The floor a fill is measured against: the least durable work that replaces a save with new
 * bytes. It reads the save whole, writes the same bytes to a temporary file beside it, syncs
 * and closes that file, renames it over the save, then opens and syncs the folder. Nothing
 * else: no parsing, no checks, no libraries beyond the C library.
 *   brimfill_floor SAVE
 * Exit code 0 on success, 1 with a message on stderr when a call fails, 2 for a usage error. */

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int Fail(const char* what, const char* path) {
  fprintf(stderr, "brimfill_floor: %s %s: %s\n", what, path, strerror(errno));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: brimfill_floor SAVE\n");
    return 2;
  }
  const char* save = argv[1];

  /* The folder and the temporary name ".NAME.floor.tmp" beside the save. */
  const char* slash = strrchr(save, '/');
  const size_t folder_length = slash == NULL ? 0 : (size_t)(slash - save);
  const char* base = slash == NULL ? save : slash + 1;
  char folder[4096];
  char temp[4096];
  if (folder_length >= sizeof folder) {
    fprintf(stderr, "brimfill_floor: path too long: %s\n", save);
    return 1;
  }
  if (slash == NULL) {
    strcpy(folder, ".");
  } else if (folder_length == 0) {
    strcpy(folder, "/");
  } else {
    memcpy(folder, save, folder_length);
    folder[folder_length] = '\0';
  }
  const int n = snprintf(temp, sizeof temp, "%s/.%s.floor.tmp", folder, base);
  if (n < 0 || (size_t)n >= sizeof temp) {
    fprintf(stderr, "brimfill_floor: path too long: %s\n", save);
    return 1;
  }

  /* Read the save whole, into memory that is not filled first. */
  const int in = open(save, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail("cannot open", save);
  struct stat info;
  if (fstat(in, &info) != 0) return Fail("cannot stat", save);
  const size_t size = (size_t)info.st_size;
  unsigned char* bytes = malloc(size == 0 ? 1 : size);
  if (bytes == NULL) return Fail("no memory for", save);
  size_t got = 0;
  while (got < size) {
    const ssize_t r = read(in, bytes + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fail("cannot read", save);
    if (r == 0) break;
    got += (size_t)r;
  }
  close(in);

  /* Write them to the temporary file, make them durable, and put the file in the save's place. */
  const int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return Fail("cannot create", temp);
  size_t put = 0;
  while (put < got) {
    const ssize_t w = write(out, bytes + put, got - put);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      const int error = errno;
      unlink(temp);
      errno = error;
      return Fail("cannot write", temp);
    }
    put += (size_t)w;
  }
  if (fsync(out) != 0 || close(out) != 0) {
    const int error = errno;
    unlink(temp);
    errno = error;
    return Fail("cannot sync", temp);
  }
  if (rename(temp, save) != 0) {
    const int error = errno;
    unlink(temp);
    errno = error;
    return Fail("cannot rename over", save);
  }
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail("cannot open", folder);
  if (fsync(dir) != 0) return Fail("cannot sync", folder);
  close(dir);
  free(bytes);
  return 0;
}
