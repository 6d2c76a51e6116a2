-- Values written into BYTES and VARBYTES columns keep their bytes: a decoded BLOB, a text,
-- another bytes column of the row, by INSERT and by UPDATE.
create table t (id integer, b bytes(2), v varbytes(4));
insert into t values (1, MimeToBin('q80='), MimeToBin('3q2+'));
insert into t values (2, 'xy', 'abc');
insert into t (id, v) values (3, MimeToBin('/wA='));
update t set b = v where id = 3;
update t set v = b, b = MimeToBin('AAE=') where id = 2;
insert into t select id + 10, b, v from t;
select * from t order by id
