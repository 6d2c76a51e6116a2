

create table forms (i integer, b largeint, s smallint, f float, c currency, d date, tm time,
  dt timestamp, l boolean, v varchar(20), m memo, bt bytes(3), bl blob, w widestring(10));
insert into forms values (1, 9000000000, -3, 1.5, 2.25, '2024-02-29', '13:45:07',
  '2024-02-29 23:59:58', true, 'a	b', 'line1
line2', 'abc', 'xyz', 'café');
insert into forms (i, l, f) values (2, false, 100);
select * from forms order by i;
