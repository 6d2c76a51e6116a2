// Reads a report template file: the small XML format described in TEMPLATES.md, with Qt's
// stream reader. Reading builds the model and parses every expression, and runs nothing. Every
// element, attribute and value is checked: anything unknown, out of range or malformed raises
// EReportError naming the file and the line, so a damaged template never loads half-way.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/report/report_model.h"

// The largest template read: its file, the characters of all its memo texts and expressions,
// and its pages, bands and objects. Anything larger is refused as damaged.
inline constexpr qint64 MaxTemplateFileSize = 4 * 1024 * 1024;
inline constexpr qsizetype MaxTemplateText = 1024 * 1024;
inline constexpr int MaxTemplateElements = 100000;

// REQUIRES: the file exists (the caller decides what a missing template means).
std::unique_ptr<TReportTemplate> ReadReportTemplate(const QString& FileName);
// The same over a template's bytes; FileName only names it in messages.
std::unique_ptr<TReportTemplate> ReadReportTemplate(const QByteArray& Bytes,
                                                    const QString& FileName);
