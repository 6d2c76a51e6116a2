// The tax computation's entry points over the program's data.

#include "app/frontdesk/tax_retrieval.h"

#include "app/backoffice/program_resources.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/stay_values.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/exception.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/translation.h"

namespace {

// Blanks around a profile value are ignored, and a missing field reads as empty.
QString ProfileText(TSKNQuery& Query, const char* Name) { return FieldText(Query, Name).trimmed(); }

double RateOf(TSKNQuery& Query, const char* Name) {
    const QString Text = ProfileText(Query, Name);
    // An empty rate is 0. Any other text goes through MoneyToFloat, which strips the currency
    // symbol and dots and raises EConvertError when the text is not a number.
    return Text.isEmpty() ? 0 : TNewReservation::MoneyToFloat(Text);
}

bool BooleanOf(TSKNQuery& Query, const char* Name) {
    const QString Text = ProfileText(Query, Name);
    // Empty or "False" (any case) is false and "True" is true. Any other text, such as "yes",
    // raises EConvertError.
    if (Text.isEmpty() || Text.compare("False", Qt::CaseInsensitive) == 0) return false;
    if (Text.compare("True", Qt::CaseInsensitive) == 0) return true;
    throw EConvertError("'" + S(Text) + "' is not a valid boolean value");
}

// The bases are named by the exact text "True".
bool ExactlyTrue(TSKNQuery& Query, const char* Name) { return ProfileText(Query, Name) == "True"; }

// Column names are built around the letter, so "A" reads FixedAEnable, FixedARate, FixedA_perNight
// and so on. The three basis flags use the exact match and never raise; the other flags are read
// strictly.
TFixedTaxRule ReadFixedRule(TSKNQuery& Profile, const std::string& Letter) {
    auto Name = [&Letter](const char* Before, const char* After) {
        return std::string(Before) + Letter + After;
    };
    TFixedTaxRule Rule;
    Rule.Enable = BooleanOf(Profile, Name("Fixed", "Enable").c_str());
    Rule.Rate = RateOf(Profile, Name("Fixed", "Rate").c_str());
    Rule.IsPercent = BooleanOf(Profile, Name("Fixed", "isPercent").c_str());
    Rule.PerNight = ExactlyTrue(Profile, Name("Fixed", "_perNight").c_str());
    Rule.PerStay = ExactlyTrue(Profile, Name("Fixed", "_perStay").c_str());
    Rule.PerPerson = ExactlyTrue(Profile, Name("Fixed", "_perPerson").c_str());
    Rule.AdultsOnly = BooleanOf(Profile, Name("Fixed", "_AdultsOnly").c_str());
    Rule.ApplyTravelAgents = BooleanOf(Profile, Name("Fixed", "_ApplyTravelAgents").c_str());
    return Rule;
}

// Returns the profile's own text for the rate of code A, B or C. Any other code gives an empty
// text.
QString ProfileRateText(const QString& TaxCode) {
    TSKNQuery& Query = *DATAForm->SKNTaxProfile;
    if (TaxCode == "A") return ProfileText(Query, "BasicARate");
    if (TaxCode == "B") return ProfileText(Query, "BasicBRate");
    if (TaxCode == "C") return ProfileText(Query, "BasicCRate");
    return QString();
}

// Looks Key up in the TSettings window's translation table in the active language. A key missing
// from the table is returned as it is.
QString SettingsMessage(const char* Key) {
    ProgramWindowClass("TSettings");
    const TTranslationTable& Table = TTranslationTable::ForWindow(QStringLiteral("TSettings"));
    const QString Name = QString::fromLatin1(Key);
    const auto Found = Table.Messages().constFind(Name);
    if (Found == Table.Messages().constEnd()) return Name;
    return Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

// The rate question without the service tools' exception.
TLineRateChoice AskIfStale(const QString& TaxCode, double TaxRate, const char* Column) {
    // The profile is read again on each call. When the line's rate is the profile's, no question
    // is asked.
    const TTaxProfile Profile = ReadTaxProfile();
    if (TaxRateIsCurrent(Profile, S(TaxCode), TaxRate)) return TLineRateChoice::ProfileRate;
    // The default button is No, and any answer but Yes leaves the line its own rate.
    if (MessageDlg(SettingsMessage("IDS_4957"), TMsgDlgType::mtConfirmation, mbYesNo, mrNo) !=
        mrYes)
        return TLineRateChoice::LineRate;
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    // The profile's rate is written as its text, not as a reformatted number. Edit mode is entered
    // only from browse.
    if (Stay.Active()) {
        if (Stay.State() == TDataSetState::dsBrowse) Stay.Edit();
        Stay.FieldByName(Column)->SetAsString(S(ProfileRateText(TaxCode)));
    }
    return TLineRateChoice::ProfileRate;
}

TLineRateChoice Settle(const QString& TaxCode, double TaxRate, const char* Column,
                       TTaxRateQuestion Question, bool ServiceTools) {
    // An already settled question wins, even while the service tools are shown. Only Ask goes on
    // to the checks below.
    switch (Question) {
        case TTaxRateQuestion::ProfileRate:
            return TLineRateChoice::ProfileRate;
        case TTaxRateQuestion::LineRate:
            return TLineRateChoice::LineRate;
        case TTaxRateQuestion::Ask:
            break;
    }
    // While the service tools are shown, the line keeps its rate without a question.
    if (ServiceTools) return TLineRateChoice::LineRate;
    return AskIfStale(TaxCode, TaxRate, Column);
}

}  // namespace

TTaxProfile ReadTaxProfile() {
    TSKNQuery& Query = *DATAForm->SKNTaxProfile;
    // Every text of the profile is parsed before the profile is returned, so a bad value raises
    // EConvertError and no partial profile is returned.
    if (!Query.Active()) Query.Open();
    TTaxProfile Profile;
    Profile.BasicACode = S(ProfileText(Query, "BasicACode"));
    Profile.BasicBCode = S(ProfileText(Query, "BasicBCode"));
    Profile.BasicCCode = S(ProfileText(Query, "BasicCCode"));
    Profile.BasicARate = RateOf(Query, "BasicARate");
    Profile.BasicBRate = RateOf(Query, "BasicBRate");
    Profile.BasicCRate = RateOf(Query, "BasicCRate");
    Profile.ExtraAEnable = BooleanOf(Query, "ExtraAEnable");
    Profile.ExtraBEnable = BooleanOf(Query, "ExtraBEnable");
    Profile.ExtraARate = RateOf(Query, "ExtraARate");
    Profile.ExtraBRate = RateOf(Query, "ExtraBRate");
    Profile.FixedA = ReadFixedRule(Query, "A");
    Profile.FixedB = ReadFixedRule(Query, "B");
    return Profile;
}

TTaxSwitches ReadTaxSwitches() {
    TSKNQuery& Query = *DATAForm->SKNQueryConfig;
    if (!Query.Active()) Query.Open();
    TTaxSwitches Switches;
    Switches.TaxIncl = BooleanOf(Query, "TaxIncl");
    Switches.DontUseTax = BooleanOf(Query, "DontUseTax");
    return Switches;
}

TLineRateChoice SettleTaxRate(const QString& TaxCode, double TaxRate, const char* Column) {
    return Settle(TaxCode, TaxRate, Column, TTaxRateQuestion::Ask, TaxServiceToolsShown);
}

void RetrieveTax(const QString& TaxCode, double TaxRate, double Ammount, int DAYS, int Persons,
                 int Adults, bool isTravel, TTaxRateQuestion Question) {
    // The profile and the switches are read before Settle, so a bad text raises before the user is
    // asked anything. TaxBreakdown is assigned only after the computation returns.
    const TTaxProfile Profile = ReadTaxProfile();
    const TTaxSwitches Switches = ReadTaxSwitches();
    const TLineRateChoice Choice =
        Settle(TaxCode, TaxRate, "RoomTax", Question, TaxServiceToolsShown);
    const TTaxLine Line{S(TaxCode), TaxRate, Ammount, DAYS, Persons, Adults, isTravel};
    TaxBreakdown =
        ComputeRoomTax(Profile, Switches, TaxFixedBases, TaxServiceToolsShown, Choice, Line);
}

void RetrieveTaxRoomExtra(const QString& TaxCode, double TaxRate, double Ammount, int DAYS,
                          TTaxRateQuestion Question) {
    const TTaxProfile Profile = ReadTaxProfile();
    const TTaxSwitches Switches = ReadTaxSwitches();
    // The service tools' case is for room lines only.
    const TLineRateChoice Choice = Settle(TaxCode, TaxRate, "RoomExtraTax", Question, false);
    // An extra has no persons, no adults and no travel agent.
    const TTaxLine Line{S(TaxCode), TaxRate, Ammount, DAYS, 0, 0, false};
    TaxBreakdown = ComputeExtraTax(Profile, Switches, Choice, Line);
}
