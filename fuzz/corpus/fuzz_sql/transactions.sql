
start transaction;
commit;
START TRANSACTION;
rollback;
start transaction;
commit flush
