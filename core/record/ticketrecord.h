#pragma once

#include <QString>
#include <vector>

#include "core/record/recordformat.h"

class Transaction;

// The record's rows of one ticket, as 过磅记录 shows them.
namespace ticketrecord {

// Oldest first; none when the register has no record.
std::vector<recordformat::Row> read(Transaction &transaction, const QString &ticket);
// A row's content for the operator: "毛重 30 → 31；皮重 （空） → 10"; a content that is no
// list of changes as it is.
QString readableContent(const QString &content);

}  // namespace ticketrecord
