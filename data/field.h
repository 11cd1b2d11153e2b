#pragma once

#include <QString>

#include "data/value.h"

// What kind of value a column holds in the program, from its declared type.
enum class FieldKind { Text, Integer, Real, Decimal, DateTime };

struct FieldDef {
    QString name;  // as the statement names the column
    FieldKind kind = FieldKind::Text;
    int size = 0;    // VARCHAR(n): at most n characters; 0 means no limit
    QString table;   // table the column comes from, empty for an expression
    QString column;  // the column's own name in that table
    bool primaryKey = false;
    bool autoKey = false;  // INTEGER PRIMARY KEY: assigned by the database on insert

    // Declared type to field kind; "VARCHAR(12)" also gives the size.
    static FieldKind kindOfDeclaredType(const QString &declared, int *size = nullptr);

    // Reads a text typed for this field into a value (empty text means null).
    // Throws ConversionError for a text the field cannot hold.
    Value valueFromText(const QString &text) const;
    // The field's own text of a value: what an edit shows and what the rules read.
    QString textOf(const Value &value) const;
    // A value to compute with as a fixed-point decimal, in units of 1/10000 (null gives 0; a
    // text, as a column declared TEXT holds, gives the number it spells). Throws
    // ConversionError for a text that is no number and for a number too large to compute
    // with, instead of computing with a wrapped one.
    qint64 decimalUnitsOf(const Value &value) const;
};
