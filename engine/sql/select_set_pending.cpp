// UNION, INTERSECT and EXCEPT are refused until the set operator is built.
#include "engine/sql/select_operators.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"

std::unique_ptr<TSKNAO> SKNMakeSetAO(std::unique_ptr<TSKNAO>, std::unique_ptr<TSKNAO>,
                                     TSKNUnionType, TSKNAO*, TSKNCursor*, bool, bool,
                                     std::unique_ptr<TSKNFields>) {
    throw ESKNException(ecSQLSetOperationNotSupported,
                        "UNION, INTERSECT and EXCEPT are not supported yet");
}
