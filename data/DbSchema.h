#pragma once
#include "data/FbConnection.h"

#include <QString>
#include <QStringList>

// Builds a database from the schema files of db/ (NNN_name.sql, applied in file-name order).
// A file holds statements ended by ';'; "SET TERM x ;" changes the terminator for procedure and
// trigger bodies; "--" and "/* */" comments are allowed.
namespace DbSchema {

// The statements of one script (terminators removed, SET TERM lines consumed).
QStringList splitScript(const QString &text);

// The *.sql files of a folder in the order they are applied.
QStringList schemaFiles(const QString &dir);

// Runs every statement of every schema file of dir, each committed on its own. Raises
// EDatabaseError naming the file and the statement's start on the first failure.
void applySchema(FbConnection &conn, const QString &dir);

// Where the set-up tool finds the schema at run time: the "db" folder beside the executable
// (the build copies db/*.sql there), or $PALMETRA_SCHEMA_DIR when set. Empty when neither holds
// any file.
QString defaultSchemaDir();

} // namespace DbSchema
