// Opens and closes a data source many times, as a host that keeps reconnecting does, and prints
// resident memory and open files as the cycles go, beside the same number of bare driver
// connects and disconnects (what the driver costs by itself).
//
//   dalvex_open_close_cycles CONNECTION_STRING [CYCLES]
//
// The data source is written into DALVEX_COMMON_APPDATA (a temporary folder when unset).
#include <dirent.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "data_source_file.h"
#include "orsel2.h"

namespace {

// Resident memory in kB, from /proc/self/statm.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int OpenFiles() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count - 3;  // ".", ".." and the folder itself
}

template <typename Cycle>
void Run(const char* label, long cycles, Cycle&& cycle) {
  for (int i = 0; i < 10; ++i) cycle();  // the driver's one-off set-up
  const long start_kb = ResidentKb();
  const int start_files = OpenFiles();
  std::printf("%s\n%10s %12s %12s %10s\n", label, "cycles", "resident kB", "growth kB",
              "open files");
  for (long done = 0; done <= cycles; ++done) {
    if (done % (cycles / 5) == 0) {
      std::printf("%10ld %12ld %12ld %10d\n", done, ResidentKb(), ResidentKb() - start_kb,
                  OpenFiles());
    }
    if (done < cycles && !cycle()) {
      std::printf("cycle %ld failed\n", done);
      std::exit(1);
    }
  }
  std::printf("growth per cycle: %.2f kB; open files %d -> %d\n\n",
              static_cast<double>(ResidentKb() - start_kb) / static_cast<double>(cycles),
              start_files, OpenFiles());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CONNECTION_STRING [CYCLES]\n", argv[0]);
    return 2;
  }
  const std::string connection_string = argv[1];
  const long cycles = argc > 2 ? std::max(5L, std::atol(argv[2])) : 10000;
  dalvex::bench::WriteDataSourceFile("Cycles", {{"DSN", connection_string}, {"LogLevel", "2"}});
  orsel2_initialize();

  Run("orsel2_connectionOpen + orsel2_connectionClose", cycles, [] {
    orsel2_connection connection = nullptr;
    if (orsel2_connectionOpen("Cycles", &connection) != ORSEL2_OK) return false;
    orsel2_connectionClose(connection);
    return true;
  });

  Run("bare SQLDriverConnect + SQLDisconnect (the driver alone)", cycles, [&] {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const SQLRETURN rc = SQLDriverConnect(
        dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())),
        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return SQL_SUCCEEDED(rc);
  });

  orsel2_uninitialize();
  return 0;
}
