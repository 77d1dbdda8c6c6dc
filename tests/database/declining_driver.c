/* A fake ODBC driver whose connect returns SQL_NO_DATA without a connection and without an
 * error: no real driver does that without showing a prompt, which the library never asks for. */
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

/* The driver manager finds these entry points by name in the shared object, so each one must stay
   visible even when the build hides symbols by default. */
#define EXPORT __attribute__((visibility("default")))

/* Every handle, whatever its type, is a one-byte block that nothing reads; it only has to be
   non-null and freeable. */
EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  (void)type;
  (void)input;
  *output = malloc(1);
  /* A failed allocation is the only error this driver reports. */
  return *output != NULL ? SQL_SUCCESS : SQL_ERROR;
}

EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  (void)type;
  free(handle);
  return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value,
                                       SQLINTEGER length) {
  (void)environment;
  (void)attribute;
  (void)value;
  (void)length;
  /* Every attribute is accepted and dropped; none of them changes what the connect below returns. */
  return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute,
                                           SQLPOINTER value, SQLINTEGER length) {
  (void)connection;
  (void)attribute;
  (void)value;
  (void)length;
  return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC connection, SQLHWND window, SQLCHAR* in,
                                          SQLSMALLINT in_length, SQLCHAR* out, SQLSMALLINT out_size,
                                          SQLSMALLINT* out_length, SQLUSMALLINT completion) {
  (void)connection;
  (void)window;
  (void)in;
  (void)in_length;
  (void)out;
  (void)out_size;
  (void)out_length;
  (void)completion;
  /* Nothing is written to out or out_length, and the connection handle stays just as it was
     allocated. */
  return SQL_NO_DATA;
}

EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC connection) {
  (void)connection;
  return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                       SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                       SQLSMALLINT size, SQLSMALLINT* length) {
  (void)type;
  (void)handle;
  (void)record;
  (void)state;
  (void)native;
  (void)message;
  (void)size;
  (void)length;
  /* No record exists for any handle, so a caller that asks why the connect gave no connection gets
     no text. */
  return SQL_NO_DATA;
}
