// Joins are refused until the join operator is built.
#include "engine/sql/select_operators.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"

// Every argument goes unnamed and unused; the children passed in are still owned by their
// parameters, so they are freed when the throw leaves this maker.
std::unique_ptr<TSKNAO> SKNMakeJoinAO(std::unique_ptr<TSKNAO>, std::unique_ptr<TSKNAO>,
                                      TSKNJoinType, bool, std::unique_ptr<TSKNFields>,
                                      std::unique_ptr<TSKNFields>,
                                      std::unique_ptr<TSKNExpression>) {
    // Each call ends here, so no join operator is ever returned and the caller gets
    // ecSQLJoinNotSupported.
    throw ESKNException(ecSQLJoinNotSupported, "Joins are not supported yet");
}
