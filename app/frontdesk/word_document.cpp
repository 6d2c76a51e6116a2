// The document's text parts as small XML trees, read and written with Qt's stream reader and
// writer. Names are kept as written (no namespace processing), so a part is written back with
// the prefixes and declarations it came with.

#include "app/frontdesk/word_document.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>

#include "platform/services/zip_archive.h"

// A part's node. One struct serves all four kinds, and Name and Text mean different things for
// each. Children are owned. Parent is a non-owning link, set by Add, which ReadTree uses to climb
// on end tags and SetBookmarkText uses to find siblings.
struct TWordDocument::TNode {
    enum class TKind { Element, Text, Comment, Instruction };
    TKind Kind = TKind::Element;
    QString Name;  // an element's qualified name; an instruction's target
    std::vector<std::pair<QString, QString>> Attributes;
    QString Text;  // a text's or comment's content; an instruction's data
    std::vector<std::unique_ptr<TNode>> Children;
    TNode* Parent = nullptr;

    // Takes ownership and returns a pointer to the stored child. The pointer stays valid when the
    // vector grows, since only the unique_ptrs move.
    TNode* Add(std::unique_ptr<TNode> Child) {
        Child->Parent = this;
        Children.push_back(std::move(Child));
        return Children.back().get();
    }
    // Returns the first attribute whose qualified name matches exactly. A missing attribute and an
    // empty value both give an empty string.
    QString Attribute(const QString& Qualified) const {
        for (const auto& [Key, Value] : Attributes)
            if (Key == Qualified) return Value;
        return QString();
    }
    // An existing attribute is overwritten in place, so attribute order is kept. A new one is
    // appended.
    void SetAttribute(const QString& Qualified, const QString& Value) {
        for (auto& [Key, Old] : Attributes)
            if (Key == Qualified) {
                Old = Value;
                return;
            }
        Attributes.emplace_back(Qualified, Value);
    }
};

// Version and Standalone come from the part's XML declaration so that WritePart can write them
// back.
struct TWordDocument::TPart {
    size_t Entry = 0;  // its index among the archive's entries
    TNode Root;        // the document node: the parts' top-level nodes are its children
    QString Version;
    bool Standalone = false;
};

namespace {

using TNode = TWordDocument::TNode;
using TKind = TNode::TKind;

// Accepts the body, plus headers and footers lying directly under word/. The slash search from
// index 5 rejects deeper paths: "word/header1.xml" is a text part, but "word/header/x.xml" is not.
bool IsTextPart(const std::string& Name) {
    auto Starts = [&Name](const char* Prefix) { return Name.rfind(Prefix, 0) == 0; };
    auto Ends = [&Name](const char* Suffix) {
        const std::string S(Suffix);
        return Name.size() >= S.size() && Name.compare(Name.size() - S.size(), S.size(), S) == 0;
    };
    if (Name == "word/document.xml") return true;
    return (Starts("word/header") || Starts("word/footer")) && Ends(".xml") &&
           Name.find('/', 5) == std::string::npos;
}

std::unique_ptr<TNode> NewNode(TKind Kind, QString Name = QString(), QString Text = QString()) {
    auto Node = std::make_unique<TNode>();
    Node->Kind = Kind;
    Node->Name = std::move(Name);
    Node->Text = std::move(Text);
    return Node;
}

// A character that XML 1.0 cannot hold (a control character, a lone surrogate, U+FFFE and
// U+FFFF) is dropped from a value; the writer would otherwise write a part no reader accepts.
QString XmlSafe(const QString& Value) {
    QString Safe;
    Safe.reserve(Value.size());
    // Drops characters that XML 1.0 cannot hold, such as the control characters, lone surrogates,
    // U+FFFE and U+FFFF. For example, "A\x01B" becomes "AB", while tab, newline and carriage
    // return are kept.
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const char16_t C = Value[i].unicode();
        // A high surrogate followed by a low one is a valid pair and is copied whole. The index
        // skips the low half.
        if (QChar::isHighSurrogate(C) && i + 1 < Value.size() &&
            QChar::isLowSurrogate(Value[i + 1].unicode())) {
            Safe += Value[i];
            Safe += Value[++i];
            continue;
        }
        if (QChar::isSurrogate(C) || C == 0xFFFE || C == 0xFFFF) continue;
        if (C < 0x20 && C != '\t' && C != '\n' && C != '\r') continue;
        Safe += Value[i];
    }
    return Safe;
}

void ReadTree(QXmlStreamReader& Reader, TWordDocument::TPart& Part) {
    // Current is the innermost open element. A start tag descends into the new node, and an end
    // tag climbs back through Parent, so a well-formed part ends with Current at Root.
    TNode* Current = &Part.Root;
    while (!Reader.atEnd()) {
        switch (Reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                Part.Version = Reader.documentVersion().toString();
                Part.Standalone = Reader.isStandaloneDocument();
                break;
            case QXmlStreamReader::StartElement: {
                auto Element = NewNode(TKind::Element, Reader.qualifiedName().toString());
                for (const QXmlStreamAttribute& A : Reader.attributes())
                    Element->Attributes.emplace_back(A.qualifiedName().toString(),
                                                     A.value().toString());
                Current = Current->Add(std::move(Element));
                break;
            }
            case QXmlStreamReader::EndElement:
                Current = Current->Parent;
                break;
            // Whitespace-only text arrives as Characters too, so the layout whitespace between
            // elements is kept and written back.
            case QXmlStreamReader::Characters:
                // Adjacent texts become one, so a run's text is one node.
                if (!Current->Children.empty() && Current->Children.back()->Kind == TKind::Text)
                    Current->Children.back()->Text += Reader.text();
                else
                    Current->Add(NewNode(TKind::Text, QString(), Reader.text().toString()));
                break;
            case QXmlStreamReader::Comment:
                Current->Add(NewNode(TKind::Comment, QString(), Reader.text().toString()));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                Current->Add(NewNode(TKind::Instruction,
                                     Reader.processingInstructionTarget().toString(),
                                     Reader.processingInstructionData().toString()));
                break;
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                // Raising an error makes atEnd true, which ends the loop. The constructor then
                // reports the part as unreadable.
                Reader.raiseError(QStringLiteral("a document type declaration is not allowed"));
                break;
            default:
                break;
        }
    }
}

void WriteNode(QXmlStreamWriter& Writer, const TNode& Node) {
    switch (Node.Kind) {
        case TKind::Text:
            Writer.writeCharacters(Node.Text);
            return;
        case TKind::Comment:
            Writer.writeComment(Node.Text);
            return;
        case TKind::Instruction:
            Writer.writeProcessingInstruction(Node.Name, Node.Text);
            return;
        case TKind::Element:
            break;
    }
    // An element without children is written as an empty tag. An emptied w:t therefore becomes a
    // self-closing element.
    if (Node.Children.empty())
        Writer.writeEmptyElement(Node.Name);
    else
        Writer.writeStartElement(Node.Name);
    // Attributes must be written right after the start tag and before any child, as the writer
    // requires.
    for (const auto& [Key, Value] : Node.Attributes) Writer.writeAttribute(Key, Value);
    if (Node.Children.empty()) return;
    for (const auto& Child : Node.Children) WriteNode(Writer, *Child);
    Writer.writeEndElement();
}

std::string WritePart(const TWordDocument::TPart& Part) {
    QByteArray Bytes;
    QXmlStreamWriter Writer(&Bytes);
    // A part read without a declaration is written with version 1.0, and its standalone flag is
    // written as false.
    Writer.writeStartDocument(Part.Version.isEmpty() ? QStringLiteral("1.0") : Part.Version,
                              Part.Standalone);
    for (const auto& Child : Part.Root.Children) WriteNode(Writer, *Child);
    Writer.writeEndDocument();
    return Bytes.toStdString();
}

// Every node under Node, in document order (Node first).
void Walk(TNode& Node, const std::function<void(TNode&)>& Visit) {
    Visit(Node);
    for (const auto& Child : Node.Children) Walk(*Child, Visit);
}

// Joins only the direct text children, ignoring comments and elements.
QString TextOf(const TNode& Element) {
    QString Text;
    for (const auto& Child : Element.Children)
        if (Child->Kind == TKind::Text) Text += Child->Text;
    return Text;
}

// A run's text element gets Text as its one child, its blanks kept.
void SetTextOf(TNode& Element, const QString& Text) {
    // Every child, comments included, is replaced. An empty text leaves the element empty. The
    // xml:space attribute keeps leading and trailing blanks from being dropped when the text is
    // read.
    Element.Children.clear();
    if (!Text.isEmpty()) Element.Add(NewNode(TKind::Text, QString(), Text));
    Element.SetAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
}

// The text elements of a paragraph in order, leaving out those of paragraphs nested in it (a
// text box's), which are paragraphs of their own.
void CollectTexts(TNode& Node, std::vector<TNode*>& Texts) {
    // The search is depth-first, in document order. A w:t's own subtree is not searched further.
    for (const auto& Child : Node.Children) {
        if (Child->Kind != TKind::Element) continue;
        if (Child->Name == QLatin1String("w:p")) continue;
        if (Child->Name == QLatin1String("w:t"))
            Texts.push_back(Child.get());
        else
            CollectTexts(*Child, Texts);
    }
}

// Searches the paragraph's joined text, so a needle split across runs is still found. For example,
// texts "Dear {NA" and "ME}" with needle "{NAME}" and value "Ann" give All "Dear {NAME}", At 5 and
// End 11. First is 0 and Last is 1, and the texts become "Dear Ann" and "". Matching ignores case.
int ReplaceInParagraph(TNode& Paragraph, const QString& Needle, const QString& Value) {
    std::vector<TNode*> Nodes;
    CollectTexts(Paragraph, Nodes);
    if (Nodes.empty()) return 0;
    std::vector<QString> Texts;
    for (TNode* Node : Nodes) Texts.push_back(TextOf(*Node));
    std::vector<bool> Changed(Nodes.size(), false);
    int Count = 0;
    qsizetype From = 0;
    for (;;) {
        QString All;
        std::vector<qsizetype> Starts;
        // All and Starts are rebuilt on each round, because the previous replacement changed the
        // text lengths.
        for (const QString& Text : Texts) {
            Starts.push_back(All.size());
            All += Text;
        }
        const qsizetype At = All.indexOf(Needle, From, Qt::CaseInsensitive);
        if (At < 0) break;
        const qsizetype End = At + Needle.size();
        size_t First = 0;
        while (Starts[First] + Texts[First].size() <= At) ++First;
        size_t Last = First;
        while (Starts[Last] + Texts[Last].size() < End) ++Last;
        if (First == Last) {
            Texts[First] = Texts[First].left(At - Starts[First]) + Value +
                           Texts[First].mid(End - Starts[First]);
        } else {
            // The value goes into the text where the match begins, so it takes that run's
            // formatting. The texts in between are emptied, and the last one keeps only what
            // follows the match.
            Texts[First] = Texts[First].left(At - Starts[First]) + Value;
            for (size_t k = First + 1; k < Last; ++k) Texts[k].clear();
            Texts[Last] = Texts[Last].mid(End - Starts[Last]);
        }
        for (size_t k = First; k <= Last; ++k) Changed[k] = true;
        // The value itself is not searched again.
        From = At + Value.size();
        ++Count;
    }
    // Only the changed text elements are rewritten. The others keep their children as read.
    for (size_t k = 0; k < Nodes.size(); ++k)
        if (Changed[k]) SetTextOf(*Nodes[k], Texts[k]);
    return Count;
}

// A deep copy whose children get their Parent links through Add.
std::unique_ptr<TNode> Clone(const TNode& Node) {
    auto Copy = NewNode(Node.Kind, Node.Name, Node.Text);
    Copy->Attributes = Node.Attributes;
    for (const auto& Child : Node.Children) Copy->Add(Clone(*Child));
    return Copy;
}

// The element name must match exactly, while the bookmark name is compared ignoring case.
bool IsBookmarkStart(const TNode& Node, const QString& Name) {
    return Node.Kind == TKind::Element && Node.Name == QLatin1String("w:bookmarkStart") &&
           Node.Attribute(QStringLiteral("w:name")).compare(Name, Qt::CaseInsensitive) == 0;
}

// The run holding Text: "\n" a line break, "\t" a tab, other text in text elements.
std::unique_ptr<TNode> TextRun(const QString& Text, const TNode* Properties) {
    // The properties are cloned, since the run they came from is removed afterwards. For example,
    // "a\tb\nc" gives w:t "a", w:tab, w:t "b", w:br and w:t "c".
    auto Run = NewNode(TKind::Element, QStringLiteral("w:r"));
    if (Properties) Run->Add(Clone(*Properties));
    QString Pending;
    auto Flush = [&] {
        if (Pending.isEmpty()) return;
        TNode* T = Run->Add(NewNode(TKind::Element, QStringLiteral("w:t")));
        SetTextOf(*T, Pending);
        Pending.clear();
    };
    for (QChar C : Text) {
        if (C == '\n' || C == '\t') {
            Flush();
            Run->Add(NewNode(TKind::Element,
                             C == '\n' ? QStringLiteral("w:br") : QStringLiteral("w:tab")));
        } else {
            Pending += C;
        }
    }
    Flush();
    return Run;
}

}  // namespace

// Namespace processing is off, so names such as w:p are matched literally. A zip error is rethrown
// with its own message. A parse error names the part and the line.
TWordDocument::TWordDocument(const QString& FileName) : FFileName(FileName.toStdString()) {
    auto Fail = [this](const std::string& Reason) {
        throw EWordDocumentError("The document " + FFileName + " cannot be read: " + Reason);
    };
    std::vector<TZipEntry> Entries;
    try {
        Entries = ReadZipEntries(FFileName);
    } catch (const EZipArchiveError& Error) {
        throw EWordDocumentError(Error.Message());
    }
    bool HasBody = false;
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (!IsTextPart(Entries[i].Name)) continue;
        HasBody = HasBody || Entries[i].Name == "word/document.xml";
        auto Part = std::make_unique<TPart>();
        // The entry index is recorded before the part is reordered, so SaveAs writes each tree to
        // its own entry whatever the order of FParts.
        Part->Entry = i;
        QXmlStreamReader Reader(QByteArray::fromStdString(Entries[i].Bytes));
        Reader.setNamespaceProcessing(false);
        ReadTree(Reader, *Part);
        if (Reader.hasError())
            Fail(Entries[i].Name + " line " + std::to_string(Reader.lineNumber()) + ": " +
                 Reader.errorString().toStdString());
        // The body first: bookmarks are looked for there before the headers and footers.
        if (Entries[i].Name == "word/document.xml")
            FParts.insert(FParts.begin(), std::move(Part));
        else
            FParts.push_back(std::move(Part));
    }
    if (!HasBody) Fail("it has no word/document.xml");
    // All entries are kept, so SaveAs writes the non-text entries back unchanged.
    FEntries = std::move(Entries);
}

// Defaulted here, where TPart and TNode are complete, as the unique_ptrs of FParts require.
TWordDocument::~TWordDocument() = default;

int TWordDocument::ReplaceAll(const QString& Text, const QString& Value) {
    // An empty needle would match everywhere, so it replaces nothing. The value is made XML-safe
    // once for all parts.
    if (Text.isEmpty()) return 0;
    const QString Safe = XmlSafe(Value);
    int Count = 0;
    // Walk visits every paragraph, nested ones included. Because CollectTexts skips nested
    // paragraphs, each w:t is searched only once.
    for (const auto& Part : FParts)
        Walk(Part->Root, [&](TNode& Node) {
            if (Node.Kind == TKind::Element && Node.Name == QLatin1String("w:p"))
                Count += ReplaceInParagraph(Node, Text, Safe);
        });
    return Count;
}

// Searches every part, comparing names without regard to case.
bool TWordDocument::BookmarkExists(const QString& Name) const {
    bool Found = false;
    for (const auto& Part : FParts)
        Walk(Part->Root, [&](TNode& Node) { Found = Found || IsBookmarkStart(Node, Name); });
    return Found;
}

void TWordDocument::SetBookmarkText(const QString& Name, const QString& Text) {
    // Only the first matching bookmark is changed, searching the parts in order, with the body
    // first. The method returns after that one.
    for (const auto& Part : FParts) {
        // The part's nodes in document order, and where each one's subtree ends.
        std::vector<TNode*> Order;
        std::vector<size_t> Ends;
        // Numbers the nodes in preorder. Ends[i] is the index of the last node in i's subtree, so
        // that subtree covers the indices i through Ends[i].
        std::function<void(TNode&)> Number = [&](TNode& Node) {
            const size_t Index = Order.size();
            Order.push_back(&Node);
            Ends.push_back(Index);
            for (const auto& Child : Node.Children) Number(*Child);
            Ends[Index] = Order.size() - 1;
        };
        Number(Part->Root);
        size_t Start = 0;
        while (Start < Order.size() && !IsBookmarkStart(*Order[Start], Name)) ++Start;
        if (Start == Order.size()) continue;
        const QString Id = Order[Start]->Attribute(QStringLiteral("w:id"));
        size_t End = Start + 1;
        // The end is the first later w:bookmarkEnd with the same w:id. Without one, End is the
        // number of nodes, so everything after the start counts as inside.
        while (End < Order.size() && !(Order[End]->Name == QLatin1String("w:bookmarkEnd") &&
                                       Order[End]->Attribute(QStringLiteral("w:id")) == Id))
            ++End;
        // The nodes wholly between the bookmark's start and end go, each with its subtree.
        std::vector<TNode*> Gone;
        const TNode* Properties = nullptr;
        // A node that holds the bookmark's end, such as the paragraph around w:bookmarkEnd, is
        // descended into rather than removed. Setting i to Ends[i] skips a removed node's
        // descendants, so the removed subtrees never overlap.
        for (size_t i = Start + 1; i < End; ++i) {
            if (Ends[i] >= End) continue;
            Gone.push_back(Order[i]);
            if (!Properties && Order[i]->Name == QLatin1String("w:r"))
                for (const auto& Child : Order[i]->Children)
                    if (Child->Name == QLatin1String("w:rPr")) Properties = Child.get();
            i = Ends[i];
        }
        // The run is built before anything is erased, because Properties points into a node that
        // is about to be destroyed.
        std::unique_ptr<TNode> Run = TextRun(XmlSafe(Text), Properties);
        // Erasing the owning unique_ptr destroys the node and its whole subtree.
        for (TNode* Node : Gone) {
            auto& Siblings = Node->Parent->Children;
            for (auto It = Siblings.begin(); It != Siblings.end(); ++It)
                if (It->get() == Node) {
                    Siblings.erase(It);
                    break;
                }
        }
        TNode* StartNode = Order[Start];
        TNode* Parent = StartNode->Parent;
        // A bookmark around whole paragraphs starts outside any: the run gets its own.
        if (Parent->Name != QLatin1String("w:p")) {
            auto Paragraph = NewNode(TKind::Element, QStringLiteral("w:p"));
            Paragraph->Add(std::move(Run));
            Run = std::move(Paragraph);
        }
        auto& Siblings = Parent->Children;
        // The new run goes right after the bookmark start. Insert bypasses Add, so Parent is set
        // explicitly.
        for (auto It = Siblings.begin(); It != Siblings.end(); ++It)
            if (It->get() == StartNode) {
                Run->Parent = Parent;
                Siblings.insert(It + 1, std::move(Run));
                break;
            }
        return;
    }
}

void TWordDocument::SaveAs(const QString& FileName) const {
    // Works on a copy of the entries, so the document can be saved more than once. Only the text
    // parts get their bytes from the trees.
    std::vector<TZipEntry> Entries = FEntries;
    for (const auto& Part : FParts) Entries[Part->Entry].Bytes = WritePart(*Part);
    WriteZipEntries(FileName.toStdString(), Entries);
}
