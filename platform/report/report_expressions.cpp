// Parsing and evaluating the expressions of report memos.

#include "platform/report/report_expressions.h"

#include <charconv>
#include <cmath>

#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/report/report_decimal.h"

// Keeps the field a value error concerns apart from its reason, which is also the message. Callers
// below pass an empty field when the value did not come straight from a field.
EReportValueError::EReportValueError(const QString& Field, const QString& Reason)
    : EReportError(S(Reason)), FField(Field), FReason(Reason) {}

namespace {

// Every parse failure below leaves through here as an EReportError carrying only its reason.
// ParseMemoText catches it to add the bracketed text it came from.
[[noreturn]] void Fail(const QString& Reason) { throw EReportError(S(Reason)); }

// ---- Tokens ------------------------------------------------------------------------------------

enum class TTokenKind { End, Number, String, Name, QuotedName, Symbol };

// One lexical unit. Number is set only for Number tokens. For String and QuotedName tokens Text
// holds what lay between the quotes, without them; for a Symbol it holds its one or two
// characters.
struct TToken {
    TTokenKind Kind = TTokenKind::End;
    QString Text;
    double Number = 0;
};

// The most tokens one expression may have. It bounds the depth of the tree, so that parsing,
// evaluating and freeing a crafted expression cannot run out of stack.
constexpr size_t MaxTokens = 1000;

// Names start with a letter or underscore, so "2x" reads as the number 2 followed by the name x.
bool IsNameStart(QChar C) { return C.isLetter() || C == '_'; }
bool IsNamePart(QChar C) { return C.isLetterOrNumber() || C == '_'; }

// Splits an expression into tokens and always ends the list with one End token, which the parser
// relies on to stop. Numbers carry no sign: "-3" is a Symbol "-" then the Number 3, which is left
// to ParseUnary.
std::vector<TToken> Tokenize(const QString& Source) {
    std::vector<TToken> Tokens;
    qsizetype I = 0;
    const qsizetype N = Source.size();
    while (I < N) {
        const QChar C = Source[I];
        if (C.isSpace()) {
            ++I;
            continue;
        }
        TToken Token;
        if (C.isDigit()) {
            qsizetype J = I;
            while (J < N && Source[J].isDigit()) ++J;
            // A dot is part of a number only when a digit follows it, so "1.5" is one number,
            // while "1." gives the number 1 and a "." symbol.
            if (J + 1 < N && Source[J] == '.' && Source[J + 1].isDigit()) {
                ++J;
                while (J < N && Source[J].isDigit()) ++J;
            }
            bool Ok = false;
            Token.Kind = TTokenKind::Number;
            Token.Text = Source.mid(I, J - I);
            Token.Number = Token.Text.toDouble(&Ok);
            // A run of digits too long for a finite double is refused rather than becoming
            // infinity.
            if (!Ok || !std::isfinite(Token.Number))
                Fail("the number " + Token.Text + " is too large");
            I = J;
        } else if (C == '\'' || C == '"') {
            // There is no escape inside quotes: the first matching quote ends the token, so a text
            // can hold the other kind of quote but not its own.
            qsizetype J = I + 1;
            while (J < N && Source[J] != C) ++J;
            if (J >= N) Fail(QStringLiteral("a quote %1 without its end").arg(C));
            // Single quotes make a text constant. Double quotes make a name, used for datasets and
            // fields whose names are not plain words.
            Token.Kind = C == '\'' ? TTokenKind::String : TTokenKind::QuotedName;
            Token.Text = Source.mid(I + 1, J - I - 1);
            I = J + 1;
        } else if (IsNameStart(C)) {
            qsizetype J = I;
            while (J < N && IsNamePart(Source[J])) ++J;
            Token.Kind = TTokenKind::Name;
            Token.Text = Source.mid(I, J - I);
            I = J;
        } else {
            // Two-character operators are tried first, so that "<=" is one token rather than "<"
            // followed by "=".
            static const QString TwoCharacter[] = {QStringLiteral("<>"), QStringLiteral("<="),
                                                   QStringLiteral(">=")};
            Token.Kind = TTokenKind::Symbol;
            for (const QString& Symbol : TwoCharacter)
                if (Source.mid(I, 2) == Symbol) Token.Text = Symbol;
            if (Token.Text.isEmpty()) {
                if (!QStringLiteral("+-*/(),.=<>").contains(C))
                    Fail(QStringLiteral("the character \"%1\" is not allowed").arg(C));
                Token.Text = C;
            }
            // Advances by one or two characters, according to which symbol was matched.
            I += Token.Text.size();
        }
        Tokens.push_back(std::move(Token));
        // Checked after each push, so the list holds at most MaxTokens real tokens plus the
        // closing End.
        if (Tokens.size() > MaxTokens) Fail(QStringLiteral("the expression is too long"));
    }
    Tokens.push_back(TToken{});
    return Tokens;
}

// ---- Parser ------------------------------------------------------------------------------------

using TNode = std::unique_ptr<TReportExprNode>;

TNode MakeNode(TReportExprKind Kind) {
    auto Node = std::make_unique<TReportExprNode>();
    Node->Kind = Kind;
    return Node;
}

TNode MakeBinary(TReportOperator Operator, TNode Left, TNode Right) {
    TNode Node = MakeNode(TReportExprKind::Binary);
    Node->Operator = Operator;
    Node->Left = std::move(Left);
    Node->Right = std::move(Right);
    return Node;
}

class TParser {
public:
    // The whole source is tokenized at construction, so a bad character or an unclosed quote fails
    // before any parsing.
    explicit TParser(const QString& Source) : FTokens(Tokenize(Source)) {}

    // The grammar runs from loosest to tightest binding: or, and, not, one comparison, + and -, *
    // and /, unary minus, then a primary. Anything left after the top-level expression is an
    // error, as in "a b".
    TNode ParseAll() {
        if (Peek().Kind == TTokenKind::End) Fail(QStringLiteral("an empty expression"));
        TNode Root = ParseOr();
        if (Peek().Kind != TTokenKind::End) Fail("unexpected \"" + Peek().Text + '"');
        return Root;
    }

private:
    // Reads past the end are clamped to the last token, which is always End, so lookahead never
    // leaves the vector.
    const TToken& Peek(size_t Ahead = 0) const {
        return FTokens[std::min(FPosition + Ahead, FTokens.size() - 1)];
    }
    // Returns a copy and stays on End once it is reached, so repeated Takes at the end keep
    // yielding End.
    TToken Take() {
        TToken Token = Peek();
        if (FPosition < FTokens.size() - 1) ++FPosition;
        return Token;
    }
    bool IsSymbol(const char* Symbol, size_t Ahead = 0) const {
        return Peek(Ahead).Kind == TTokenKind::Symbol && Peek(Ahead).Text == QLatin1String(Symbol);
    }
    // Keywords match only unquoted names and ignore case, so "OR" and "Or" work while a quoted
    // "or" stays a name.
    bool IsWord(const char* Word) const {
        return Peek().Kind == TTokenKind::Name &&
               Peek().Text.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0;
    }
    // On failure the message names the token found instead, or says that the expression ended.
    void Expect(const char* Symbol) {
        if (!IsSymbol(Symbol)) {
            if (Peek().Kind == TTokenKind::End)
                Fail(QStringLiteral("\"%1\" expected at the end").arg(QLatin1String(Symbol)));
            Fail(QStringLiteral("\"%1\" expected before \"%2\"")
                     .arg(QLatin1String(Symbol), Peek().Text));
        }
        Take();
    }

    TNode ParseOr() {
        TNode Left = ParseAnd();
        // Left-associative: "a or b or c" builds Or(Or(a, b), c).
        while (IsWord("or")) {
            Take();
            Left = MakeBinary(TReportOperator::Or, std::move(Left), ParseAnd());
        }
        return Left;
    }

    TNode ParseAnd() {
        TNode Left = ParseNot();
        while (IsWord("and")) {
            Take();
            Left = MakeBinary(TReportOperator::And, std::move(Left), ParseNot());
        }
        return Left;
    }

    // Recursive, so that "not not x" nests. Since it sits above comparisons, "not a = b" means not
    // (a = b).
    TNode ParseNot() {
        if (IsWord("not")) {
            Take();
            TNode Node = MakeNode(TReportExprKind::Not);
            Node->Left = ParseNot();
            return Node;
        }
        return ParseComparison();
    }

    // At most one comparison is taken, so "a = b = c" leaves "= c" unparsed and ParseAll fails on
    // the second "=".
    TNode ParseComparison() {
        TNode Left = ParseSum();
        static const std::pair<const char*, TReportOperator> Comparisons[] = {
            {"=", TReportOperator::Equal},        {"<>", TReportOperator::NotEqual},
            {"<", TReportOperator::Less},         {">", TReportOperator::Greater},
            {"<=", TReportOperator::LessOrEqual}, {">=", TReportOperator::GreaterOrEqual}};
        // The table order cannot misread "<=" as "<", because the tokenizer already made "<=" a
        // single symbol.
        for (const auto& [Symbol, Operator] : Comparisons)
            if (IsSymbol(Symbol)) {
                Take();
                return MakeBinary(Operator, std::move(Left), ParseSum());
            }
        return Left;
    }

    TNode ParseSum() {
        TNode Left = ParseProduct();
        // Left-associative, so "10 - 3 - 2" is (10 - 3) - 2 = 5.
        while (IsSymbol("+") || IsSymbol("-")) {
            const auto Operator =
                Take().Text == "+" ? TReportOperator::Add : TReportOperator::Subtract;
            Left = MakeBinary(Operator, std::move(Left), ParseProduct());
        }
        return Left;
    }

    TNode ParseProduct() {
        TNode Left = ParseUnary();
        while (IsSymbol("*") || IsSymbol("/")) {
            const auto Operator =
                Take().Text == "*" ? TReportOperator::Multiply : TReportOperator::Divide;
            Left = MakeBinary(Operator, std::move(Left), ParseUnary());
        }
        return Left;
    }

    // Unary minus binds tighter than * and /: "-2 * 3" is (-2) * 3, and "--4" nests back to 4.
    TNode ParseUnary() {
        if (IsSymbol("-")) {
            Take();
            TNode Node = MakeNode(TReportExprKind::Negate);
            Node->Left = ParseUnary();
            return Node;
        }
        return ParsePrimary();
    }

    // The token is consumed before its kind is known, so the error messages in this method name
    // the token that was taken.
    TNode ParsePrimary() {
        const TToken Token = Take();
        switch (Token.Kind) {
            case TTokenKind::Number: {
                TNode Node = MakeNode(TReportExprKind::Number);
                Node->Number = Token.Number;
                return Node;
            }
            case TTokenKind::String: {
                TNode Node = MakeNode(TReportExprKind::Text);
                Node->Text = Token.Text;
                return Node;
            }
            case TTokenKind::QuotedName:
                return ParseField(Token.Text);
            case TTokenKind::Name:
                return ParseName(Token.Text);
            case TTokenKind::Symbol:
                // Parentheses make no node of their own; the inner tree is returned as it is.
                if (Token.Text == "(") {
                    TNode Inner = ParseOr();
                    Expect(")");
                    return Inner;
                }
                // Any other symbol, such as ")" or ",", cannot start a value.
                Fail("unexpected \"" + Token.Text + '"');
            // An End token falls through to the error below.
            case TTokenKind::End:
                break;
        }
        Fail(QStringLiteral("the expression ends too early"));
    }

    // Called once the dataset name is consumed. The field may be a plain or a quoted name, so
    // "Rooms.Rate" and "\"Room list\".\"Day rate\"" both parse.
    TNode ParseField(const QString& DataSetName) {
        Expect(".");
        const TToken Field = Take();
        if (Field.Kind != TTokenKind::Name && Field.Kind != TTokenKind::QuotedName)
            Fail("a field name expected after \"" + DataSetName + ".\"");
        TNode Node = MakeNode(TReportExprKind::Field);
        Node->DataSetName = DataSetName;
        Node->FieldName = Field.Text;
        return Node;
    }

    // A name is a dataset when a "." follows it and an aggregate when a "(" follows. Both are
    // checked before the variable words, so "Page.Total" is a field of a dataset named Page and
    // "Date(" is looked up as a function.
    TNode ParseName(const QString& Name) {
        if (IsSymbol(".")) return ParseField(Name);
        if (IsSymbol("(")) return ParseAggregate(Name);
        static const std::pair<const char*, TReportExprKind> Variables[] = {
            {"Page", TReportExprKind::Page},
            {"TotalPages", TReportExprKind::TotalPages},
            {"Date", TReportExprKind::Date}};
        // Variable words ignore case, so "page" and "PAGE" both give the page number.
        for (const auto& [Word, Kind] : Variables)
            if (Name.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0) return MakeNode(Kind);
        Fail("unknown name \"" + Name + '"');
    }

    // The name before "(" arrives unchecked; an unknown function fails before its parenthesis is
    // read.
    TNode ParseAggregate(const QString& Name) {
        static const std::pair<const char*, TReportAggregate> Functions[] = {
            {"SUM", TReportAggregate::Sum},
            {"AVG", TReportAggregate::Avg},
            {"MIN", TReportAggregate::Min},
            {"MAX", TReportAggregate::Max},
            {"COUNT", TReportAggregate::Count}};
        TNode Node = MakeNode(TReportExprKind::Aggregate);
        bool Known = false;
        for (const auto& [Word, Function] : Functions)
            if (Name.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0) {
                Node->Function = Function;
                Known = true;
            }
        if (!Known) Fail("unknown function \"" + Name + '"');
        // FInAggregate is set only while an argument is parsed, so "SUM(a) + SUM(b)" is allowed
        // but "SUM(SUM(a))" is not.
        if (FInAggregate) Fail(QStringLiteral("an aggregate cannot hold another aggregate"));
        Expect("(");
        // COUNT takes no expression, only an optional band name: "COUNT()" or "COUNT(Rows)". A
        // token that is not a plain name, such as a number, is left for Expect(")") to reject.
        if (Node->Function == TReportAggregate::Count) {
            if (Peek().Kind == TTokenKind::Name) Node->BandName = Take().Text;
        } else {
            FInAggregate = true;
            // The argument is a full expression, so "SUM(a + b, Rows)" sums a + b over the band
            // Rows.
            Node->Left = ParseOr();
            FInAggregate = false;
            if (IsSymbol(",")) {
                Take();
                if (Peek().Kind != TTokenKind::Name)
                    Fail(QStringLiteral("a band name expected after \",\""));
                Node->BandName = Take().Text;
            }
        }
        Expect(")");
        return Node;
    }

    // Always ends with an End token, which Peek and Take rely on.
    std::vector<TToken> FTokens;
    size_t FPosition = 0;
    bool FInAggregate = false;
};

// ---- Values ------------------------------------------------------------------------------------

TReportValue TotalPagesValue() { return TReportValue::OfText(QString(QChar(TotalPagesMark))); }

// The number a value stands for when it is one, for comparisons.
bool AsComparableNumber(const TReportValue& Value, double& Number) {
    switch (Value.Kind) {
        case TReportValue::TKind::Number:
        case TReportValue::TKind::Date:
        case TReportValue::TKind::Boolean:
            Number = Value.Number;
            return true;
        case TReportValue::TKind::Text:
            // A text counts as a number only in the money form that MoneyTextToNumber accepts; a
            // null never does.
            return MoneyTextToNumber(Value.Text, Number);
        case TReportValue::TKind::Null:
            break;
    }
    return false;
}

// The day (with its time) a value stands for when it is a date: a date, or a text that reads
// as one in the program's form ("dd/MM/yyyy").
bool AsComparableDate(const TReportValue& Value, double& Day) {
    if (Value.Kind == TReportValue::TKind::Date) {
        Day = Value.Number;
        return true;
    }
    if (Value.Kind != TReportValue::TKind::Text) return false;
    // TextToDate gives an invalid date for text not in that form, and such text then compares as a
    // number or as text instead.
    const QDate Date = TextToDate(Value.Text);
    if (!Date.isValid()) return false;
    Day = QDateToDateTime(Date);
    return true;
}

int Compare(const TReportValue& A, const TReportValue& B) {
    double X, Y;
    // "15/05/2028" comes before "01/06/2028", which its text does not.
    if (AsComparableDate(A, X) && AsComparableDate(B, Y)) return X < Y ? -1 : X > Y ? 1 : 0;
    // BothTexts holds when neither side is a number or a date, so booleans, nulls and texts
    // compare by their text. When either side is a number, a text side that reads as money is
    // compared by value: the number 10 is greater than the text "9", while the texts "10" and "9"
    // put "10" first.
    const bool BothTexts =
        A.Kind != TReportValue::TKind::Number && B.Kind != TReportValue::TKind::Number &&
        A.Kind != TReportValue::TKind::Date && B.Kind != TReportValue::TKind::Date;
    if (!BothTexts && AsComparableNumber(A, X) && AsComparableNumber(B, Y))
        return X < Y ? -1 : X > Y ? 1 : 0;
    // The fallback compares texts by their code units, so the order is case-sensitive and
    // lowercase letters follow all capitals.
    const QString TextA = ReportValueText(A, {}), TextB = ReportValueText(B, {});
    const int Order = TextA.compare(TextB);
    return Order < 0 ? -1 : Order > 0 ? 1 : 0;
}

// + - * on the decimals the numbers stand for, so that money keeps its cents; doubles only
// where a number has more digits than a decimal holds.
double Arithmetic(TReportOperator Operator, double Left, double Right) {
    // FromDouble may give nothing for a number it cannot hold as a decimal, and the operation may
    // give no result. Either way, the double operation below is used.
    const std::optional<TReportDecimal> A = TReportDecimal::FromDouble(Left);
    const std::optional<TReportDecimal> B = TReportDecimal::FromDouble(Right);
    if (A && B) {
        std::optional<TReportDecimal> Result;
        if (Operator == TReportOperator::Add) Result = A->Plus(*B);
        if (Operator == TReportOperator::Subtract) Result = A->Minus(*B);
        if (Operator == TReportOperator::Multiply) Result = A->Times(*B);
        // Cents are worked on as exact decimal digits before the result turns back into a double.
        if (Result) return Result->ToDouble();
    }
    if (Operator == TReportOperator::Add) return Left + Right;
    if (Operator == TReportOperator::Subtract) return Left - Right;
    // Only Add, Subtract and Multiply reach here. Division is done in EvaluateReportExpression, so
    // that it can check for zero.
    return Left * Right;
}

// The time is added only when asked for and only when the value has a nonzero fraction of a day,
// so a value at midnight prints as the date alone.
QString DateValueText(double Value, bool WithTime) {
    QString Text = DateText(DateTimeToQDate(Value));
    if (WithTime && Value != std::trunc(Value)) Text += ' ' + TimeText(DateTimeToQTime(Value));
    return Text;
}

}  // namespace

// TotalPages is allowed only as the whole expression: "TotalPages" parses, while "TotalPages - 1"
// fails. Its value is the TotalPagesMark text rather than a number.
std::unique_ptr<TReportExprNode> ParseReportExpression(const QString& Source) {
    TNode Root = TParser(Source).ParseAll();
    bool TotalPagesInside = false;
    ForEachNode(*Root, [&](const TReportExprNode& Node) {
        if (Node.Kind == TReportExprKind::TotalPages && &Node != Root.get())
            TotalPagesInside = true;
    });
    if (TotalPagesInside)
        Fail(QStringLiteral("TotalPages can only be printed as it stands, not computed with"));
    return Root;
}

// Splits memo text into literal runs and bracketed expressions, in order. "[[" gives a literal
// "[", and a lone "]" outside brackets stays literal text. Example: "Total: [SUM(a) #n2] EUR"
// gives the literal "Total: ", then the expression with a two-decimal number format, then " EUR".
std::vector<TMemoSegment> ParseMemoText(const QString& Text) {
    std::vector<TMemoSegment> Segments;
    QString Literal;
    const qsizetype N = Text.size();
    auto FlushLiteral = [&] {
        if (Literal.isEmpty()) return;
        TMemoSegment Segment;
        Segment.Literal = Literal;
        Segments.push_back(std::move(Segment));
        Literal.clear();
    };
    for (qsizetype I = 0; I < N;) {
        if (Text[I] != '[') {
            Literal += Text[I++];
            continue;
        }
        if (I + 1 < N && Text[I + 1] == '[') {
            Literal += '[';
            I += 2;
            continue;
        }
        qsizetype End = I + 1, Hash = -1;
        QChar Quote;
        // Quotes are tracked, so a "]" or "#" inside a quoted text or name neither ends the
        // expression nor starts a format. Outside quotes, the last "#" before "]" is the one used.
        for (; End < N; ++End) {
            const QChar C = Text[End];
            if (!Quote.isNull()) {
                if (C == Quote) Quote = QChar();
            } else if (C == '\'' || C == '"') {
                Quote = C;
            } else if (C == '#') {
                Hash = End;
            } else if (C == ']') {
                break;
            }
        }
        if (End >= N) Fail(QStringLiteral("a \"[\" without its \"]\""));
        // The expression is the text before the "#" when there is one, otherwise everything up to
        // "]".
        const QString Inner = Text.mid(I + 1, (Hash >= 0 ? Hash : End) - I - 1);
        TMemoSegment Segment;
        try {
            Segment.Expression = ParseReportExpression(Inner);
        } catch (const EReportError& E) {
            // Parse errors are raised again with the whole bracketed text, format included, so the
            // message shows which part of the memo failed.
            Fail(QStringLiteral("in \"[%1]\": %2")
                     .arg(Text.mid(I + 1, End - I - 1), QString::fromStdString(E.Message())));
        }
        if (Hash >= 0) {
            // Format codes ignore case and surrounding spaces. "d" is a date; "n" or "f" need a
            // count of decimals from 0 to 10 after the letter. So "N2" and "f0" work, while a bare
            // "n" or "n11" is refused.
            const QString Code = Text.mid(Hash + 1, End - Hash - 1).trimmed().toLower();
            bool Ok = false;
            const int Decimals = Code.size() >= 2 ? Code.mid(1).toInt(&Ok) : 0;
            if (Code == "d") {
                Segment.Format.Kind = TReportFormat::TKind::Date;
            } else if ((Code.startsWith('n') || Code.startsWith('f')) && Ok && Decimals >= 0 &&
                       Decimals <= 10) {
                Segment.Format.Kind =
                    Code[0] == 'n' ? TReportFormat::TKind::Number : TReportFormat::TKind::Fixed;
                Segment.Format.Decimals = Decimals;
            } else {
                Fail("unknown format \"" + Text.mid(Hash + 1, End - Hash - 1).trimmed() + '"');
            }
        }
        // Flushing before the push keeps the literal that came before the bracket ahead of its
        // expression.
        FlushLiteral();
        Segments.push_back(std::move(Segment));
        I = End + 1;
    }
    FlushLiteral();
    return Segments;
}

// Reads the program's money form: an optional sign, digits in groups of three after dots, then a
// comma before the decimals, with ASCII digits only. "-1.234,56" gives -1234.56 and "12,5" gives
// 12.5. "1234.567" (more than three digits before the first dot), "1.23" and "1," are refused.
bool MoneyTextToNumber(const QString& Text, double& Value) {
    const QString Trimmed = Text.trimmed();
    qsizetype I = 0;
    const qsizetype N = Trimmed.size();
    std::string Plain;
    // The digits in the C form, so that they read as the double nearest to them.
    if (I < N && Trimmed[I] == '-') Plain += '-';
    if (I < N && (Trimmed[I] == '-' || Trimmed[I] == '+')) ++I;
    const qsizetype FirstDigit = I;
    while (I < N && Trimmed[I].isDigit() && Trimmed[I].unicode() < 128)
        Plain += Trimmed[I++].toLatin1();
    // A sign alone, or a text starting with a dot or a comma, has no leading digit and is refused.
    if (I == FirstDigit) return false;
    if (I < N && Trimmed[I] == '.') {
        if (I - FirstDigit > 3) return false;
        while (I < N && Trimmed[I] == '.') {
            ++I;
            for (int Digit = 0; Digit < 3; ++Digit, ++I) {
                if (I >= N || !Trimmed[I].isDigit() || Trimmed[I].unicode() >= 128) return false;
                Plain += Trimmed[I].toLatin1();
            }
        }
    }
    if (I < N && Trimmed[I] == ',') {
        Plain += '.';
        ++I;
        const qsizetype FirstDecimal = I;
        while (I < N && Trimmed[I].isDigit() && Trimmed[I].unicode() < 128)
            Plain += Trimmed[I++].toLatin1();
        if (I == FirstDecimal) return false;
    }
    // Anything after the number, such as a currency sign, makes the whole text refused.
    if (I != N) return false;
    // from_chars does not depend on the locale, which is why the digits were rebuilt with a dot as
    // the decimal point.
    const auto Read = std::from_chars(Plain.data(), Plain.data() + Plain.size(), Value);
    return Read.ec == std::errc() && Read.ptr == Plain.data() + Plain.size() &&
           std::isfinite(Value);
}

// Null and blank text count as 0, so an empty field adds nothing to a sum. Only non-blank text
// that is not money raises an error, which names the field when the value came straight from one.
double ReportNumber(const TReportValue& Value, const TReportExprNode& Source) {
    switch (Value.Kind) {
        case TReportValue::TKind::Null:
            return 0;
        case TReportValue::TKind::Number:
        case TReportValue::TKind::Date:
        case TReportValue::TKind::Boolean:
            return Value.Number;
        case TReportValue::TKind::Text:
            break;
    }
    if (Value.Text.trimmed().isEmpty()) return 0;
    double Number = 0;
    if (MoneyTextToNumber(Value.Text, Number)) return Number;
    const bool IsField = Source.Kind == TReportExprKind::Field;
    throw EReportValueError(IsField ? Source.FieldText() : QString(),
                            IsField
                                ? QStringLiteral("the field %1 holds \"%2\", which is not a number")
                                      .arg(Source.FieldText(), Value.Text)
                                : QStringLiteral("\"%1\" is not a number").arg(Value.Text));
}

// Only a text reading "True", in any case and with spaces around it, is true; "1" or "yes" as text
// is false. Any nonzero number, date or boolean is true.
bool ReportTruth(const TReportValue& Value) {
    switch (Value.Kind) {
        case TReportValue::TKind::Null:
            return false;
        case TReportValue::TKind::Number:
        case TReportValue::TKind::Date:
        case TReportValue::TKind::Boolean:
            return Value.Number != 0;
        case TReportValue::TKind::Text:
            break;
    }
    return Value.Text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

// A null prints empty under every format. A number or fixed format leaves a text that is not money
// as it stands. A date format prints a non-text value without its time.
QString ReportValueText(const TReportValue& Value, const TReportFormat& Format) {
    using TKind = TReportValue::TKind;
    if (Value.Kind == TKind::Null) return {};
    switch (Format.Kind) {
        case TReportFormat::TKind::General:
            break;
        case TReportFormat::TKind::Number:
        case TReportFormat::TKind::Fixed: {
            double Number = Value.Number;
            if (Value.Kind == TKind::Text && !MoneyTextToNumber(Value.Text, Number))
                return Value.Text;
            // The value is rounded to the format's decimals before printing. The Number and Fixed
            // formats differ only in the last argument passed to NumberText.
            return NumberText(RoundedMoney(Number, Format.Decimals), Format.Decimals,
                              Format.Kind == TReportFormat::TKind::Number);
        }
        case TReportFormat::TKind::Date: {
            if (Value.Kind != TKind::Text) return DateValueText(Value.Number, false);
            const QDate Date = TextToDate(Value.Text);
            return Date.isValid() ? DateText(Date) : Value.Text;
        }
    }
    // Under the general format, dates print with their time when they have one, and booleans print
    // as "True" or "False", which ReportTruth reads back as the same truth.
    switch (Value.Kind) {
        case TKind::Number:
            return Q(FloatToStr(Value.Number, ProgramFormatSettings()));
        case TKind::Date:
            return DateValueText(Value.Number, true);
        case TKind::Boolean:
            return Value.Number != 0 ? QStringLiteral("True") : QStringLiteral("False");
        case TKind::Text:
        case TKind::Null:
            break;
    }
    return Value.Text;
}

// Walks a tree from ParseReportExpression, asking Values for fields, the page number and the print
// date. An aggregate node is handed whole to Values, which evaluates its argument itself.
TReportValue EvaluateReportExpression(const TReportExprNode& Node, IReportValues& Values) {
    switch (Node.Kind) {
        case TReportExprKind::Number:
            return TReportValue::OfNumber(Node.Number);
        case TReportExprKind::Text:
            return TReportValue::OfText(Node.Text);
        case TReportExprKind::Field:
            return Values.FieldValue(Node);
        case TReportExprKind::Page:
            return TReportValue::OfNumber(Values.PageNumber());
        case TReportExprKind::TotalPages:
            // TotalPages yields the mark text, not a count.
            return TotalPagesValue();
        case TReportExprKind::Date:
            return TReportValue::OfDate(QDateToDateTime(Values.PrintDate()));
        case TReportExprKind::Negate:
            return TReportValue::OfNumber(
                -ReportNumber(EvaluateReportExpression(*Node.Left, Values), *Node.Left));
        case TReportExprKind::Not:
            return TReportValue::OfBoolean(
                !ReportTruth(EvaluateReportExpression(*Node.Left, Values)));
        case TReportExprKind::Aggregate:
            return Values.AggregateValue(Node);
        case TReportExprKind::Binary:
            break;
    }
    // The left side is evaluated first, so that And and Or can stop early: in "false and x", x is
    // never evaluated, so a bad field on the right raises no error.
    const TReportValue Left = EvaluateReportExpression(*Node.Left, Values);
    if (Node.Operator == TReportOperator::And && !ReportTruth(Left))
        return TReportValue::OfBoolean(false);
    if (Node.Operator == TReportOperator::Or && ReportTruth(Left))
        return TReportValue::OfBoolean(true);
    const TReportValue Right = EvaluateReportExpression(*Node.Right, Values);
    auto Number = [&](const TReportValue& Value, const TReportExprNode& Source) {
        return ReportNumber(Value, Source);
    };
    switch (Node.Operator) {
        case TReportOperator::Add:
        case TReportOperator::Subtract:
        case TReportOperator::Multiply:
            return TReportValue::OfNumber(
                Arithmetic(Node.Operator, Number(Left, *Node.Left), Number(Right, *Node.Right)));
        case TReportOperator::Divide: {
            const double Dividend = Number(Left, *Node.Left);
            const double Divisor = Number(Right, *Node.Right);
            // A null or blank divisor counts as 0 and so fails here too. The error names the
            // divisor's field when the divisor is one.
            if (Divisor == 0)
                throw EReportValueError(Node.Right->Kind == TReportExprKind::Field
                                            ? Node.Right->FieldText()
                                            : QString(),
                                        QStringLiteral("division by zero"));
            return TReportValue::OfNumber(Dividend / Divisor);
        }
        case TReportOperator::Equal:
            return TReportValue::OfBoolean(Compare(Left, Right) == 0);
        case TReportOperator::NotEqual:
            return TReportValue::OfBoolean(Compare(Left, Right) != 0);
        case TReportOperator::Less:
            return TReportValue::OfBoolean(Compare(Left, Right) < 0);
        case TReportOperator::Greater:
            return TReportValue::OfBoolean(Compare(Left, Right) > 0);
        case TReportOperator::LessOrEqual:
            return TReportValue::OfBoolean(Compare(Left, Right) <= 0);
        case TReportOperator::GreaterOrEqual:
            return TReportValue::OfBoolean(Compare(Left, Right) >= 0);
        case TReportOperator::And:
        case TReportOperator::Or:
            // When And or Or reach here, the left side did not decide the result, so the result is
            // the truth of the right side.
            return TReportValue::OfBoolean(ReportTruth(Right));
    }
    return {};
}
