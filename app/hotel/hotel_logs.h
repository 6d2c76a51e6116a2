// The program's two logs, written from any window: the user log (a row of User_Log for each
// thing a user did) and the error log's file in the documents folder.
#pragma once

#include <QString>

// Appends a row to the user log: today, the time of day, the signed-in user, the action's kind
// and its details (which may be empty).
void AddUserLog(const QString& mytype, const QString& action);
// Deletes the user log's rows of KeptDays days ago and older.
void ClearUserLogBefore(int KeptDays);
// Opens the data module's SKNLOG on the whole user log, or on its rows whose Column (a column
// name of the program's own, never the user's text) holds Value; the newest first.
void OpenUserLog();
void OpenUserLogWhere(const char* Column, const QString& Value);
// Opens the data module's SKNUsers on every user.
void OpenUserList();
// The error log's folder and file: "<documents>/Quorvane/LOG/error.log".
QString ErrorLogFolder();
QString ErrorLogPath();
// Appends Text to the error log, making its folder first. False when any of it failed; never
// raises, since it runs inside the error handler.
bool AppendToErrorLog(const QString& Text);
// Appends the record's message lines ("Exception: " and the message, the closing rule).
void WriteLog(const QString& Message);
