-- The transaction statements one after another: none affects a row.
start transaction;
commit;
START TRANSACTION;
rollback;
start transaction;
commit flush
