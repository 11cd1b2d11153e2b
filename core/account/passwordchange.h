#pragma once

class Dialogs;
class Database;

// "修改口令": asks for the old and the new password of the user "操作员", checks the old one
// against the first stored row, and stores the new one (as a salted hash) in every row of
// "操作员". Errors escape to the caller's default error report.
void changeOperatorPassword(Database &database, Dialogs &dialogs);
