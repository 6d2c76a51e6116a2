// A word-processor document (Office Open XML, ".docx") filled from a template in memory: every
// part of the archive is read, the text parts (the body, headers and footers) are held as XML
// trees, placeholders are replaced and a bookmark's content set, and the whole is written back
// as a new document. The template is outside input: its archive is read within limits, a part
// that is not well-formed XML (or declares a DTD) makes it unreadable, and values only ever
// enter the document as escaped text, never as markup.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/exception.h"
#include "platform/services/zip_archive.h"

// A template that cannot be read as a document, with the file and the reason.
QUORVANE_EXCEPTION_KIND(EWordDocumentError, Exception);

class TWordDocument {
public:
    // Reads the template FileName. Raises EWordDocumentError naming the file when it is not a
    // readable document: missing, a damaged archive or one over the limits, no
    // "word/document.xml", a text part that is not well-formed XML.
    explicit TWordDocument(const QString& FileName);
    ~TWordDocument();
    TWordDocument(const TWordDocument&) = delete;
    TWordDocument& operator=(const TWordDocument&) = delete;

    // Replaces every occurrence of Text, the case of letters aside, by Value as plain text,
    // also where editing split the text over several runs of a paragraph (the first run then
    // holds the value). Answers how many were replaced.
    int ReplaceAll(const QString& Text, const QString& Value);
    // Whether a bookmark of that name (any case) exists.
    bool BookmarkExists(const QString& Name) const;
    // The bookmark's content becomes Text, in one run: each "\n" a line break, each "\t" a
    // tab. REQUIRES: BookmarkExists(Name).
    void SetBookmarkText(const QString& Name, const QString& Text);
    // Writes the document as FileName through the ZIP unit (beside the name, then renamed), so
    // a failure leaves an older file of that name as it was. Raises EZipArchiveError.
    void SaveAs(const QString& FileName) const;

    struct TNode;
    struct TPart;

private:
    std::string FFileName;
    // Every entry of the archive; the text parts are written from their trees.
    std::vector<TZipEntry> FEntries;
    std::vector<std::unique_ptr<TPart>> FParts;
};
