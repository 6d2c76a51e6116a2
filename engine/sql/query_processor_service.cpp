/*
 * Adapts the local SQL processor to the query component's processor interface, and installs a
 * factory that makes one adapter per query. Each call is passed on to the processor, but calls
 * that read the parameter list first settle it. Between ClearParams and the next prepare, open,
 * execute, leave or leftover call, AddParam reuses the list's existing values in order and appends
 * only past their end. Settling then frees the values the previous run left over.
 */
#include "engine/sql/query_processor_service.h"

#include <memory>

#include "engine/components/query.h"
#include "engine/sql/sql_processor.h"

namespace {

// The local SQL processor behind the query component's interface.
class TSKNQueryProcessorAdapter final : public TSKNQueryProcessor {
public:
    explicit TSKNQueryProcessorAdapter(TSKNDataSet* Query) : FProcessor(Query) {}

    void TakeUpLeftover(std::unique_ptr<TSKNQueryProcessorLeftover> Leftover) override {
        SettleParams();
        FProcessor.TakeUpLeftover(std::move(Leftover));
    }
    std::unique_ptr<TSKNQueryProcessorLeftover> Leave() override {
        SettleParams();
        return FProcessor.Leave();
    }
    void SetRequestLive(bool Value) override { FProcessor.SetRequestLive(Value); }
    void SetInMemory(bool Value) override { FProcessor.SetInMemory(Value); }
    void PrepareStatement(const std::string& SQLText) override {
        SettleParams();
        FProcessor.PrepareStatement(SQLText);
    }
    void PrepareSharedStatement(std::shared_ptr<const std::string> SQLText) override {
        SettleParams();
        FProcessor.PrepareStatement(std::move(SQLText));
    }
    TSKNCursor* OpenQuery() override {
        SettleParams();
        return FProcessor.OpenQuery();
    }
    void ExecuteQuery() override {
        SettleParams();
        FProcessor.ExecuteQuery();
    }
    void ResultClosed() override { FProcessor.ResultClosed(); }
    bool ReadOnly() const override { return FProcessor.ReadOnly(); }
    int64_t RowsAffected() const override { return FProcessor.RowsAffected(); }
    // The values of the last run are given again in place, one after another, each cleared to
    // what a new one would be; those left over go before the processor reads the list.
    void ClearParams() override {
        FPassed = 0;
        FPassing = true;
    }
    TSKNVariant& AddParam(const std::string& Name) override {
        TSKNSQLParams& Params = FProcessor.SQLParams();
        // AddParam without a ClearParams before it starts counting after the values already in the
        // list, so it appends instead of reusing.
        if (!FPassing) {
            FPassed = Params.Count();
            FPassing = true;
        }
        TSKNSQLParam* Param = nullptr;
        // For example, if the last run passed 3 values and this one passes 2, ClearParams sets
        // FPassed to 0 and the two calls reuse values 0 and 1. The next SettleParams then keeps 2
        // and frees the third.
        if (FPassed < Params.Count()) {
            Param = Params.Value(FPassed);
            Param->Clear(bftUnknown);
        } else {
            Params.KeepFirst(FPassed);
            Param = Params.AddCreated();
        }
        ++FPassed;
        if (Param->Name != Name) Param->Name = Name;
        return *Param;
    }

private:
    // Does nothing unless values were being passed, so calling it before every forwarded operation
    // costs little.
    void SettleParams() {
        if (!FPassing) return;
        FProcessor.SQLParams().KeepFirst(FPassed);
        FPassing = false;
    }

    TSKNLocalSQLProcessor FProcessor;
    // Values given since ClearParams, while FPassing.
    int32_t FPassed = 0;
    bool FPassing = false;
};

}  // namespace

void InstallQueryProcessorService() {
    // Each query gets its own adapter, and with it its own processor and parameter list.
    SetQueryProcessorFactory([](TSKNDataSet* Query) -> std::unique_ptr<TSKNQueryProcessor> {
        return std::make_unique<TSKNQueryProcessorAdapter>(Query);
    });
}

void RemoveQueryProcessorService() { SetQueryProcessorFactory(nullptr); }
