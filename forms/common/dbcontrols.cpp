/*
 * Binds line edits and combo boxes to query fields through one shared helper, FieldLink, which
 * reads and writes its control through two callbacks. Query signals flow in through refresh(),
 * user edits flow out through userEdited() and later updateRecord(). The modified flag separates
 * the two directions: while it is set, refreshes leave the control alone.
 */
#include "forms/common/dbcontrols.h"

#include "data/query.h"

FieldLink::FieldLink(Query &query, QString fieldName, std::function<QString()> text,
                     std::function<void(const QString &)> setText, QObject *parent)
    : QObject(parent),
      query_(&query),
      fieldName_(std::move(fieldName)),
      text_(std::move(text)),
      setText_(std::move(setText)) {
    // A reset replaces the rows, so text still waiting for the old row is dropped before the
    // refresh, which would otherwise skip this control.
    connect(&query, &Query::resetDone, this, [this] {
        modified_ = false;
        refresh();
    });
    connect(&query, &Query::currentRowChanged, this, &FieldLink::refresh);
    connect(&query, &Query::rowChanged, this, [this](int row) {
        if (row == query_->currentRow())
            refresh();
    });
    connect(&query, &Query::rowRemoved, this, &FieldLink::refresh);
    refresh();
}

void FieldLink::userEdited() {
    if (!query_ || !query_->isActive())
        return;
    // Set first: starting a new row refreshes every control of the row, this one included.
    modified_ = true;
    query_->edit();
}

void FieldLink::updateRecord() {
    if (!modified_ || !query_ || !query_->isActive())
        return;
    const int field = query_->requireField(fieldName_);
    query_->edit();
    query_->setText(field, text_());
    // Cleared last: if the conversion throws, the text stays marked as changed and can be written
    // again.
    modified_ = false;
}

void FieldLink::refresh() {
    if (modified_)
        return;
    QString shown;
    if (query_ && query_->isActive() && query_->currentRow() >= 0) {
        const int field = query_->fieldIndex(fieldName_);
        if (field >= 0)
            shown = query_->text(field);
    }
    // Setting equal text again would still move the cursor of a line edit.
    if (shown != text_())
        setText_(shown);
}

DBEdit::DBEdit(Query &query, const QString &fieldName, QWidget *parent) : QLineEdit(parent) {
    link_ = new FieldLink(
        query, fieldName, [this] { return text(); }, [this](const QString &t) { setText(t); },
        this);
    // textEdited comes from typing and not from setText(), so a refresh does not mark the field as
    // changed.
    connect(this, &QLineEdit::textEdited, link_, &FieldLink::userEdited);
}

DBComboBox::DBComboBox(Query &query, const QString &fieldName, QWidget *parent)
    : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    link_ = new FieldLink(
        query, fieldName, [this] { return currentText(); },
        [this](const QString &t) { setEditText(t); }, this);
    connect(lineEdit(), &QLineEdit::textEdited, link_, &FieldLink::userEdited);
    connect(this, &QComboBox::activated, link_, &FieldLink::userEdited);
}

DBListComboBox::DBListComboBox(Query &query, const QString &fieldName, QString unlistedText,
                               QWidget *parent)
    : QComboBox(parent), unlistedText_(std::move(unlistedText)) {
    link_ = new FieldLink(
        query, fieldName, [this] { return value(); }, [this](const QString &v) { showValue(v); },
        this);
    connect(this, &QComboBox::activated, link_, &FieldLink::userEdited);
}

void DBListComboBox::addValue(const QString &text, const QString &value) {
    // Inserts at the end of the listed items, ahead of an unlisted one if present.
    insertItem(listed_++, text, value);
}

void DBListComboBox::showValue(const QString &value) {
    // Removes the extra item of the previous value first, so at most one exists.
    if (count() > listed_)
        removeItem(listed_);
    // With three listed items, an unknown value is appended at index 3. An empty value without an
    // item gives -1, no selection.
    int index = findData(value);
    if (index < 0 && !value.isEmpty()) {
        addItem(unlistedText_.arg(value), value);
        index = listed_;
    }
    setCurrentIndex(index);
}
