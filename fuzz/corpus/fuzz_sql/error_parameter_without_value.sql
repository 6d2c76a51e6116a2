
start transaction;
commit :x
