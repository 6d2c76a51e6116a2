// Small invoice templates made in the test from XML strings (an Office Open XML package of the
// parts a word processor needs), and the text of a written document read back: its paragraphs
// ("¶" after each), line breaks ("\n") and tabs ("\t"), and a bookmark's content.
#pragma once

#include <QString>
#include <QXmlStreamReader>
#include <string>

#include "gui_test_support.h"
#include "platform/services/zip_archive.h"
#include "temp_dir.h"

inline const char* const WordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A document whose body holds Body (paragraphs in the "w" namespace).
inline void WriteTemplate(const std::string& FileName, const std::string& Body) {
    WriteZipEntries(
        FileName,
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
         {"_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
          "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
         {"word/document.xml",
          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                      "<w:document xmlns:w=\"") +
              WordNamespace + "\"><w:body>" + Body + "</w:body></w:document>"}});
}

// A paragraph of one run holding Text.
inline std::string Paragraph(const std::string& Text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r></w:p>";
}

// The body's XML as written, read with the tests' own ZIP reader.
inline std::string DocumentXml(const std::string& FileName) {
    std::string Xml;
    if (!ReadZipEntry(ReadWholeFile(FileName), "word/document.xml", Xml)) return "<no document>";
    return Xml;
}

// The text of the document; with Bookmark, only what lies between that bookmark's start and
// end. Empty with Error set when the XML is not well-formed.
inline QString DocumentText(const std::string& FileName, const QString& Bookmark = QString(),
                            QString* Error = nullptr) {
    QXmlStreamReader Reader(QByteArray::fromStdString(DocumentXml(FileName)));
    QString Text;
    bool Inside = Bookmark.isEmpty();
    QString Id;
    bool InText = false;
    while (!Reader.atEnd()) {
        const auto Token = Reader.readNext();
        const QString Name = Reader.qualifiedName().toString();
        if (Token == QXmlStreamReader::StartElement) {
            if (Name == "w:bookmarkStart" &&
                Reader.attributes().value("w:name").toString() == Bookmark) {
                Inside = true;
                Id = Reader.attributes().value("w:id").toString();
            } else if (Name == "w:bookmarkEnd" && !Bookmark.isEmpty() &&
                       Reader.attributes().value("w:id").toString() == Id) {
                Inside = false;
            } else if (Inside && Name == "w:br") {
                Text += '\n';
            } else if (Inside && Name == "w:tab") {
                Text += '\t';
            }
            InText = Name == "w:t";
        } else if (Token == QXmlStreamReader::EndElement) {
            if (Inside && Bookmark.isEmpty() && Name == "w:p") Text += QStringLiteral("¶");
            InText = false;
        } else if (Token == QXmlStreamReader::Characters && InText && Inside) {
            Text += Reader.text();
        }
    }
    if (Reader.hasError()) {
        if (Error) *Error = Reader.errorString();
        return QString();
    }
    return Text;
}
