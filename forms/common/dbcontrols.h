#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class Query;

// Keeps a control's text in step with one field of a query's current row. Typing puts the row
// in edit (on an empty list it starts a new row); the typed text reaches the field when the
// control's record is updated, which the form does before it applies, as a post would.
class FieldLink : public QObject {
    Q_OBJECT

public:
    FieldLink(Query &query, QString fieldName, std::function<QString()> text,
              std::function<void(const QString &)> setText, QObject *parent);

    const QString &fieldName() const { return fieldName_; }
    bool isModified() const { return modified_; }

    // The user changed the control's text.
    void userEdited();
    // Writes a changed text into the field; throws the field's conversion error (the text
    // then stays, still changed).
    void updateRecord();
    // Shows the field's text of the current row, unless the user's text waits to be written.
    void refresh();

private:
    QPointer<Query> query_;  // none once destroyed: the control may outlive it
    QString fieldName_;
    std::function<QString()> text_;
    std::function<void(const QString &)> setText_;
    bool modified_ = false;
};

// A line edit bound to a field.
class DBEdit : public QLineEdit {
    Q_OBJECT

public:
    DBEdit(Query &query, const QString &fieldName, QWidget *parent = nullptr);
    FieldLink &link() const { return *link_; }
    void updateRecord() { link_->updateRecord(); }

private:
    FieldLink *link_;
};

// An editable combo box bound to a field: pick an item or type a text of one's own.
class DBComboBox : public QComboBox {
    Q_OBJECT

public:
    DBComboBox(Query &query, const QString &fieldName, QWidget *parent = nullptr);
    FieldLink &link() const { return *link_; }
    void updateRecord() { link_->updateRecord(); }

private:
    FieldLink *link_;
};

// A list-only combo box bound to a field: each item stands for a stored value, its data. A
// stored value that no item stands for shows as an item of its own, so that it is seen and
// kept until another is picked.
class DBListComboBox : public QComboBox {
    Q_OBJECT

public:
    // `unlistedText` names an unlisted stored value; "%1" is the value.
    DBListComboBox(Query &query, const QString &fieldName, QString unlistedText,
                   QWidget *parent = nullptr);
    // Adds an item for a stored value; add them all before the query opens.
    void addValue(const QString &text, const QString &value);
    // The stored value the current item stands for; empty for none.
    QString value() const { return currentData().toString(); }
    FieldLink &link() const { return *link_; }
    void updateRecord() { link_->updateRecord(); }

private:
    void showValue(const QString &value);

    FieldLink *link_;
    QString unlistedText_;
    int listed_ = 0;  // the items added by addValue; one after them stands for an unlisted value
};
