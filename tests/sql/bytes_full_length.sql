-- BYTES and VARBYTES values keep every byte up to the column's full size (a var bytes value
-- of that size too), in a file table and a memory table, and when copied into a longer column.
create table t (id integer, v varbytes(4), b bytes(4));
insert into t values (1, MimeToBin('3q2+7w=='), MimeToBin('3q2+7w=='));
insert into t values (2, MimeToBin('3q2+'), MimeToBin('3q2+'));
insert into t values (3, MimeToBin('AP8A/w=='), MimeToBin('AP8A/w=='));
create table memory m (id integer, v varbytes(4), w varbytes(6));
insert into memory m select id, v, v from t;
update memory m set v = w where id = 2;
select t.id, t.v, t.b, m.v, m.w from t join memory m on m.id = t.id order by t.id
