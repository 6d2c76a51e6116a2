-- A column that may not be empty, left out of an INSERT: the dataset layer's error reaches the
-- shell as it is raised there, with its message and without an engine code.
create table stays (id integer, s varchar(10) not null);
insert into stays values (1, 'a');
insert into stays (id) values (2)
