/* The floor sensorkit's start-up is held against (bench/startup_compare.sh runs both): a small C
 * program that opens an SQLite file, reads one value and exits. */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : ":memory:";
    sqlite3* db = NULL;
    if (sqlite3_open(path, &db) != SQLITE_OK) {
        fprintf(stderr, "sqlite_floor: %s: %s\n", path, sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)", NULL, NULL, NULL);
    sqlite3_stmt* st = NULL;
    if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = 'language'", -1, &st, NULL) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return 0;
}
