

create table x (k integer, t varchar(5));
create table y (k integer, u varchar(5));
insert into x values (1, 'x1');
insert into x values (2, 'x2');
insert into x values (null, 'xn');
insert into y values (2, 'y2');
insert into y values (3, 'y3');
insert into y values (null, 'yn');
select * from x full outer join y on x.k = y.k order by t, u;
