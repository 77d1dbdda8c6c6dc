/*
 * orsel2.h: the interface through which a host drives the Dalvex data-source plug-in.
 *
 * 1. Every orsel2_* function returns one of the ORSEL2_* result codes as an unsigned 32-bit
 *    integer (UpdateODBCConfigurationW, the entry point for configuration tools, returns
 *    nothing):
 *      ORSEL2_OK (0)                 success
 *      ORSEL2_FAILED (1)             the element holds another kind of value, or the work failed
 *                                    (the cause is in the data source's log and in the last
 *                                    error, see 7)
 *      ORSEL2_INVALID_ARGUMENT (2)   a required handle or pointer is null, a handle is not a live
 *                                    one of the expected kind (see 5), an index is out of range,
 *                                    a count is 0 or a time is negative
 *      ORSEL2_NOT_IMPLEMENTED (3)    the operation is not implemented
 *      ORSEL2_BUFFER_TOO_SMALL (4)   the caller's buffer is too small
 * 2. Text is UTF-8, passed in NUL-terminated and handed out as string objects with a byte length.
 * 3. Times are seconds since 1970-01-01 00:00:00 UTC: signed 32-bit when passed in (negative is
 *    invalid), the low 32 bits when handed out.
 * 4. Ownership: string and vector objects handed out belong to the host, which frees them with
 *    orsel2_stringFree and orsel2_vectorFree; they outlive the connection that made them.
 *    Vectors passed into write calls stay the host's. A connection is freed with
 *    orsel2_connectionClose, which also ends every node and tag handle of it. Passing a null
 *    handle to a free or close function does nothing and returns ORSEL2_OK.
 * 5. Handles are checked before they are used. A handle of another kind (a node where a
 *    connection is expected, a connection where a tag is), a string or vector already freed, a
 *    connection already closed, a node or tag of a closed connection, or any value that the
 *    plug-in did not hand out gives ORSEL2_INVALID_ARGUMENT and changes nothing: freeing a
 *    string or vector twice, or closing a connection twice, returns ORSEL2_INVALID_ARGUMENT the
 *    second time. No handle value is handed out twice, so a stale handle never designates a
 *    newer object. A tag of another open connection in a tag array is read or written by its
 *    own node.
 * 6. Threads: any thread may call any function, also several at once on one connection.
 *    orsel2_connectionClose may run while other calls on the same connection, its nodes or its
 *    tags are running: it waits until they have ended (each finishes, or fails when its query
 *    times out) before it frees anything, and calls that begin once the close has begun return
 *    ORSEL2_INVALID_ARGUMENT. A string or vector is not held that way: a call that changes or
 *    frees one must not overlap another call on the same object.
 * 7. The last error, kept per thread as errno is: every orsel2_ function that returns another
 *    result than ORSEL2_OK replaces the calling thread's last error with the text of its
 *    failure, which orsel2_getLastError hands out. When the call logged an error (as a failed
 *    open, data call or catalog check does), the text is the first entry it logged at level
 *    Error or Critical, as the data source's log holds it: the message, without the
 *    "Exception caught: " that the log puts before an exception's, then, where the entry has
 *    them, a line with its context and detail in brackets, e.g.
 *      "[SQLite]no such column: TK101_History.NoColumn (1)\n...\n"
 *      "[ContinuousNode::ReadCurrentData] [NodeName:ODBCProcess]"
 *    It is taken before LogLevel filters the entry and before the log folds repeats into a
 *    count, so it is there whatever the file keeps. Otherwise it is the message of the failure,
 *    or, for a result that no failure caused (an invalid argument, say), what the code means
 *    (as under 1). A call that returns ORSEL2_OK leaves it as it was, as do orsel2_initialize,
 *    orsel2_uninitialize, UpdateODBCConfigurationW and orsel2_getLastError itself; nothing
 *    clears it, and calls on other threads never change it. So read it right after the call
 *    that failed, before the thread's next call that may fail.
 */
#ifndef ORSEL2_H
#define ORSEL2_H

#include <stdint.h>

#if defined(_WIN32)
#define ORSEL2_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ORSEL2_API __attribute__((visibility("default")))
#else
#define ORSEL2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ORSEL2_OK = 0,
  ORSEL2_FAILED = 1,
  ORSEL2_INVALID_ARGUMENT = 2,
  ORSEL2_NOT_IMPLEMENTED = 3,
  ORSEL2_BUFFER_TOO_SMALL = 4
};

/* What a write stores for a tag (orsel2_tagGetWriteAccess). */
enum {
  ORSEL2_WRITE_NONE = 0,  /* nothing: the tag is read-only, or its node takes no writes */
  ORSEL2_WRITE_VALUE = 1, /* the value given for the tag */
  /* the tag is the column that a write fills itself: the time column of a history table
     (write-history stores the write's time there) or the batch identifier column of a batch
     table (write-batch stores the batch name there); the value given is not stored */
  ORSEL2_WRITE_KEY_COLUMN = 2
};

/* Element type codes of vector elements. */
enum { ORSEL2_TYPE_NULL = 0, ORSEL2_TYPE_STRING = 1, ORSEL2_TYPE_FLOAT = 2 };

typedef uint32_t orsel2_result;

typedef struct orsel2_string_object* orsel2_string;
typedef struct orsel2_vector_object* orsel2_vector;
typedef struct orsel2_connection_object* orsel2_connection;
typedef struct orsel2_node_object* orsel2_node;
typedef struct orsel2_tag_object* orsel2_tag;

/* A UTF-16 code unit (char16_t in C++). */
typedef uint_least16_t orsel2_char16;

/* Set-up and identity. */
ORSEL2_API orsel2_result orsel2_initialize(void);
ORSEL2_API orsel2_result orsel2_uninitialize(void);
ORSEL2_API orsel2_result orsel2_getIdentity(orsel2_string* identity);
/* The calling thread's last error (see 7) as a new string object; its text is empty while no
 * call on this thread has failed. ORSEL2_INVALID_ARGUMENT for a null pointer and ORSEL2_FAILED
 * when memory runs out, both without changing the last error. */
ORSEL2_API orsel2_result orsel2_getLastError(orsel2_string* error);

/* String objects. orsel2_stringCopy stores the length into *size first; it copies no NUL. */
ORSEL2_API orsel2_result orsel2_stringCreate(const char* text, orsel2_string* string);
ORSEL2_API orsel2_result orsel2_stringCopy(orsel2_string string, char* buffer, uint32_t* size);
ORSEL2_API orsel2_result orsel2_stringFree(orsel2_string string);

/* Vector objects: a fixed number of elements, each null, a text or a 32-bit float. */
ORSEL2_API orsel2_result orsel2_vectorCreate(uint32_t length, orsel2_vector* vector);
ORSEL2_API orsel2_result orsel2_vectorFree(orsel2_vector vector);
ORSEL2_API orsel2_result orsel2_vectorGetLength(orsel2_vector vector, uint32_t* length);
ORSEL2_API orsel2_result orsel2_vectorGetType(orsel2_vector vector, uint32_t index, uint32_t* type);
ORSEL2_API orsel2_result orsel2_vectorGetFloat(orsel2_vector vector, uint32_t index, float* value);
ORSEL2_API orsel2_result orsel2_vectorGetString(orsel2_vector vector, uint32_t index,
                                                orsel2_string* string);
ORSEL2_API orsel2_result orsel2_vectorSetFloat(orsel2_vector vector, uint32_t index, float value);
ORSEL2_API orsel2_result orsel2_vectorSetString(orsel2_vector vector, uint32_t index,
                                                const char* text);
ORSEL2_API orsel2_result orsel2_vectorSetNull(orsel2_vector vector, uint32_t index);

/* Connections: one per open of a data source; an empty name means "Default". The name becomes
 * part of file names: one with "/", "\\", "..", a control character or more than 200 bytes is
 * refused with ORSEL2_INVALID_ARGUMENT before any file is touched, here and by
 * orsel2_updateConfiguration. */
ORSEL2_API orsel2_result orsel2_connectionOpen(const char* dataSource,
                                               orsel2_connection* connection);
ORSEL2_API orsel2_result orsel2_connectionClose(orsel2_connection connection);
ORSEL2_API orsel2_result orsel2_connectionGetNumNodes(orsel2_connection connection,
                                                      uint32_t* count);
ORSEL2_API orsel2_result orsel2_connectionGetNode(orsel2_connection connection, uint32_t index,
                                                  orsel2_node* node);
ORSEL2_API orsel2_result orsel2_connectionGetCurrentTime(orsel2_connection connection,
                                                         uint32_t* time);

/* Nodes and tags: owned by their connection, never freed by the host. */
ORSEL2_API orsel2_result orsel2_nodeGetName(orsel2_node node, orsel2_string* name);
ORSEL2_API orsel2_result orsel2_nodeGetNumTags(orsel2_node node, uint32_t* count);
ORSEL2_API orsel2_result orsel2_nodeGetTag(orsel2_node node, uint32_t index, orsel2_tag* tag);
ORSEL2_API orsel2_result orsel2_nodeGetNumNodes(orsel2_node node, uint32_t* count);
ORSEL2_API orsel2_result orsel2_nodeGetNode(orsel2_node node, uint32_t index, orsel2_node* child);
ORSEL2_API orsel2_result orsel2_tagGetName(orsel2_tag tag, orsel2_string* name);
ORSEL2_API orsel2_result orsel2_tagGetUpdateTime(orsel2_tag tag, uint32_t* time);
/* One of the ORSEL2_WRITE_ codes: what a write of historical data (continuous tags) or of
   batch data (batch tags) stores for the tag. */
ORSEL2_API orsel2_result orsel2_tagGetWriteAccess(orsel2_tag tag, uint32_t* access);

/* Data calls. Position i of the tag array is position i of every result and value vector. */
ORSEL2_API orsel2_result orsel2_connectionReadCurrentData(orsel2_connection connection,
                                                          const orsel2_tag* tags, uint32_t count,
                                                          orsel2_vector* values);
/* rows must hold sampleCount handles; row i receives the values valid at start + i * step. */
ORSEL2_API orsel2_result orsel2_connectionReadHistoricalDataEx(orsel2_connection connection,
                                                               const orsel2_tag* tags,
                                                               uint32_t count, int32_t start,
                                                               int32_t step, uint32_t sampleCount,
                                                               orsel2_vector* rows);
ORSEL2_API orsel2_result orsel2_connectionReadHistoricalData(orsel2_connection connection,
                                                             const orsel2_tag* tags, uint32_t count,
                                                             int32_t time, orsel2_vector* rows);
ORSEL2_API orsel2_result orsel2_connectionReadBatchDataEx(orsel2_connection connection,
                                                          const orsel2_tag* tags, uint32_t count,
                                                          const char* batch, int32_t time,
                                                          orsel2_vector* values);
ORSEL2_API orsel2_result orsel2_connectionReadBatchData(orsel2_connection connection,
                                                        const orsel2_tag* tags, uint32_t count,
                                                        const char* batch, orsel2_vector* values);
/* series must hold count handles; series i receives the samples of tag i. */
ORSEL2_API orsel2_result orsel2_connectionReadDiscreteData(orsel2_connection connection,
                                                           const orsel2_tag* tags, uint32_t count,
                                                           const char* batch, int32_t time,
                                                           orsel2_vector* series);
/* values must hold sampleCount vectors of count elements each. Time points are written in
 * order, each checked just before it is written: a bad vector at point i returns
 * ORSEL2_INVALID_ARGUMENT after points 0 to i - 1 have been written. */
ORSEL2_API orsel2_result orsel2_connectionWriteHistoricalDataEx(orsel2_connection connection,
                                                                const orsel2_tag* tags,
                                                                uint32_t count, int32_t start,
                                                                int32_t step, uint32_t sampleCount,
                                                                const orsel2_vector* values);
ORSEL2_API orsel2_result orsel2_connectionWriteHistoricalData(orsel2_connection connection,
                                                              const orsel2_tag* tags,
                                                              uint32_t count, int32_t time,
                                                              orsel2_vector values);
ORSEL2_API orsel2_result orsel2_connectionWriteBatchDataEx(orsel2_connection connection,
                                                           const orsel2_tag* tags, uint32_t count,
                                                           const char* batch, int32_t time,
                                                           orsel2_vector values);
ORSEL2_API orsel2_result orsel2_connectionWriteBatchData(orsel2_connection connection,
                                                         const orsel2_tag* tags, uint32_t count,
                                                         const char* batch, orsel2_vector values);
/* Not implemented: always ORSEL2_NOT_IMPLEMENTED. */
ORSEL2_API orsel2_result orsel2_connectionWriteDiscreteData(orsel2_connection connection,
                                                            const orsel2_tag* tags, uint32_t count,
                                                            const char* batch, int32_t time,
                                                            const orsel2_vector* series);
/* Batches of a batch node active between from and to: one text element per batch, the batch
 * name, a NUL byte, its start, a NUL byte and its stop, the times as decimal seconds since 1970
 * (-1 where the row holds no time, as the stop of a batch still running), e.g.
 * "B2403-01\0" "1709251800\0" "-1". Use the byte length that orsel2_stringCopy reports. */
ORSEL2_API orsel2_result orsel2_nodeGetActiveBatches(orsel2_node node, int32_t from, int32_t to,
                                                     orsel2_vector* batches);
/* Start and stop of a batch; 4294967295 where the node knows no time. */
ORSEL2_API orsel2_result orsel2_nodeGetBatchTimes(orsel2_node node, const char* batch, int32_t time,
                                                  uint32_t* start, uint32_t* stop);

/* Diagnosis: looks up, in the database's catalog, the tables and lookup-table rows that the data
 * source's configuration names, for every node it asks for, built or not: the time column
 * ("TimeField") of every table, and the table and column of every lookup-table row. problems
 * receives one text element per problem, naming the setting or lookup row to fix, e.g.
 * "table Boiler1 has no column tstamp (setting TimeField)" or "lookup row TK101.Flw: table
 * TK101_History has no column Flw; correct its HistoryColumn in the lookup table TagLookup".
 * hints receives one text element per node whose reads may fail although its tables are there:
 * the node's name, a NUL byte and why (on PostgreSQL with empty LeftPunctuation and
 * RightPunctuation, a name with capitals that the server folds to lower case). Either may be
 * empty. When the database cannot be asked, ORSEL2_FAILED, and neither is handed out. */
ORSEL2_API orsel2_result orsel2_connectionCheckCatalog(orsel2_connection connection,
                                                       orsel2_vector* problems,
                                                       orsel2_vector* hints);

/* Configuration: starts the configuration tool Dalvex.Config for the data source (looked for
 * beside the plug-in, in the bin folder next to its lib folder, then on PATH), waits for it,
 * and hands back the name it was given; a tool that cannot be started is not reported.
 * UpdateODBCConfigurationW runs the tool's flow in the calling process: the whole command line
 * is the data-source name; the dialog is GTK's when a display is there, else the terminal's. */
ORSEL2_API orsel2_result orsel2_updateConfiguration(const char* dataSource, orsel2_string* name);

/* Runs the configuration update flow in the calling process; commandLine is the data-source
 * name as NUL-terminated UTF-16 (null means "Default"). window and instance are not used. */
ORSEL2_API void UpdateODBCConfigurationW(void* window, void* instance,
                                         const orsel2_char16* commandLine, int show);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ORSEL2_H */
