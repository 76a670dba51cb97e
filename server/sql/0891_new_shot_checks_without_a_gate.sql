-- The checks of a new shot (0873) ran in full only for a shot that one
-- plain expression found possibly beyond a limit, and that expression let
-- custom values of up to 1,400 bytes pass as "of plain size" without
-- looking at their keys: a custom value's key (a column id) of 201 to
-- about 1,370 characters was stored again by a REST insert, upsert_shot
-- and push_shots, and by a REST update (whose text limits were gated the
-- same way). And the expression took any shot with more than 24 bytes of
-- tags, 1 KiB of image paths or 1,400 bytes of custom values for one that
-- might be beyond, so that the shots crews make (a few tags, several
-- reference images, custom values) paid the full checks.
--
-- The check of a new shot now begins with every rule of a new shot in one
-- expression over the row (no function call, no query): the status one of
-- the four; each text, each tag, each image path and the cover path
-- within its length; at most 10 tags and 9 images, none null; a finite
-- duration; custom values an object of texts with at most 200 entries, no
-- key longer than 200 characters and no value longer than 10000. A shot
-- that meets it meets every rule and is written at once. Where a value is
-- measured in bytes rather than characters (a byte count is never below
-- the character count) or a tag is longer than 24 code points (a tag is
-- counted as the application counts it), the rules are applied one by one,
-- with their messages, against the row of the shot's id as it stands
-- (0873). Custom values whose keys are all at most 200 bytes are told from
-- the longest key: a JSON object keeps its keys ordered by their length in
-- bytes, the longest last. The expression is in the trigger's function,
-- prepared once in a session, not in the trigger's condition (read and
-- prepared again for each statement, as each shot of upsert_shot and
-- push_shots is).

-- A shot's custom-value key over 200 characters is refused on every path
-- again, "a custom value's column id is too long (at most 200 characters)"
-- (22001), unless the shot held that key already; and a shot holds at most
-- 200 tags (0890), "invalid shot: at most 200 tags" (22023), whoever writes
-- it, the service key included.

create or replace function app_private.check_new_shot(p_new public.shots, p_old public.shots) returns void
language plpgsql stable as $$
begin
  if (p_old.id is null or p_new.status is distinct from p_old.status)
     and (p_new.status is null or p_new.status not in ('pending', 'shot', 'reshoot', 'cancelled')) then
    raise exception 'invalid shot status: %', coalesce(p_new.status, 'null') using errcode = '22023';
  end if;
  if p_old.id is null
     or p_new.custom_fields is distinct from p_old.custom_fields or p_new.tags is distinct from p_old.tags
     or p_new.ref_image_paths is distinct from p_old.ref_image_paths
     or p_new.duration_sec is distinct from p_old.duration_sec then
    perform app_private.check_shot_values(p_new.custom_fields, p_new.tags, p_new.ref_image_paths, p_new.duration_sec);
  end if;
  if coalesce(cardinality(p_new.ref_image_paths), 0) > 9
     and cardinality(p_new.ref_image_paths) > coalesce(cardinality(p_old.ref_image_paths), 0) then
    raise exception 'invalid shot: at most 9 reference images' using errcode = '22023';
  end if;
  perform app_private.check_tag_count(p_new.tags, p_old.tags);
  if coalesce(cardinality(p_new.tags), 0) > 10 and cardinality(p_new.tags) > coalesce(cardinality(p_old.tags), 0) then
    raise exception 'invalid shot: at most 10 tags' using errcode = '22023';
  end if;
  perform app_private.check_shot_texts(p_new, p_old);
end;
$$;

-- The checks of a new shot. First its values against every rule of a new
-- shot in one expression; only a shot it finds beyond a limit (or measured
-- in bytes beyond one) goes on to the rules one by one, with their messages.
create function app_private.shots_check_new() returns trigger
language plpgsql as $$
declare
  v_old public.shots;
begin
  if (

      coalesce(new.status in ('pending', 'shot', 'reshoot', 'cancelled'), false)
      and (octet_length(new.shot_number) <= 200 or char_length(new.shot_number) <= 200 or new.shot_number is null)
      and (octet_length(new.size) <= 10000 or char_length(new.size) <= 10000 or new.size is null)
      and (octet_length(new.movement) <= 10000 or char_length(new.movement) <= 10000 or new.movement is null)
      and (octet_length(new.focal_length) <= 10000 or char_length(new.focal_length) <= 10000 or new.focal_length is null)
      and (octet_length(new.shooting_time) <= 10000 or char_length(new.shooting_time) <= 10000
           or new.shooting_time is null)
      and (octet_length(new.shooting_scene) <= 10000 or char_length(new.shooting_scene) <= 10000
           or new.shooting_scene is null)
      and (octet_length(new.content) <= 10000 or char_length(new.content) <= 10000 or new.content is null)
      and (octet_length(new.dialogue) <= 10000 or char_length(new.dialogue) <= 10000 or new.dialogue is null)
      and (octet_length(new.note) <= 10000 or char_length(new.note) <= 10000 or new.note is null)
      and (octet_length(new.take_note) <= 10000 or char_length(new.take_note) <= 10000 or new.take_note is null)
      and (octet_length(new.ref_image_path) <= 1024 or new.ref_image_path is null)
      -- Tags: at most 10, none null, each at most 24 code points.
      and (new.tags is null
           or (cardinality(new.tags) <= 10 and array_position(new.tags, null) is null
               and coalesce(char_length(new.tags[1]), 0) <= 24 and coalesce(char_length(new.tags[2]), 0) <= 24
               and coalesce(char_length(new.tags[3]), 0) <= 24 and coalesce(char_length(new.tags[4]), 0) <= 24
               and coalesce(char_length(new.tags[5]), 0) <= 24 and coalesce(char_length(new.tags[6]), 0) <= 24
               and coalesce(char_length(new.tags[7]), 0) <= 24 and coalesce(char_length(new.tags[8]), 0) <= 24
               and coalesce(char_length(new.tags[9]), 0) <= 24 and coalesce(char_length(new.tags[10]), 0) <= 24
               and coalesce(array_lower(new.tags, 1), 1) = 1))
      -- Images: at most 9, none null, each path at most 1024 bytes.
      and (new.ref_image_paths is null
           or (cardinality(new.ref_image_paths) <= 9 and array_position(new.ref_image_paths, null) is null
               and coalesce(octet_length(new.ref_image_paths[1]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[2]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[3]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[4]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[5]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[6]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[7]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[8]), 0) <= 1024
               and coalesce(octet_length(new.ref_image_paths[9]), 0) <= 1024
               and coalesce(array_lower(new.ref_image_paths, 1), 1) = 1))
      and (new.duration_sec is null
           or new.duration_sec not in ('NaN'::float8, 'Infinity'::float8, '-Infinity'::float8))
      -- Custom values: an object of texts of at most 10000 bytes in all (so
      -- each value is within its 10000 characters and the whole within
      -- 1 MiB), at most 200 keys, the longest (the last) at most 200 bytes.
      and (new.custom_fields is null
           or (jsonb_typeof(new.custom_fields) = 'object'
               and pg_column_compression(new.custom_fields) is null and pg_column_size(new.custom_fields) <= 10000
               and not new.custom_fields @? '$.* ? (@.type() != "string")'
               and jsonb_array_length(jsonb_path_query_array(new.custom_fields, '$.keyvalue().key')) <= 200
               and coalesce(octet_length(jsonb_path_query_array(new.custom_fields, '$.keyvalue().key') ->> -1), 0)
                   <= 200))
     ) then
    return new;
  end if;
  if coalesce(current_setting('korvana.restored_from_event', true), '') <> '' then
    return new; -- brought back as it was
  end if;
  -- The row of this id in the same project as it stands, also one whose
  -- deletion is not yet committed.
  select * into v_old from public.shots s where s.id = new.id and s.project_id = new.project_id;
  if current_user = 'service_role' then
    perform app_private.check_tag_count(new.tags, v_old.tags);
    return new;
  end if;
  perform app_private.check_new_shot(new, v_old);
  return new;
end;
$$;
revoke execute on function app_private.shots_check_new() from public;

-- The checks of a changed shot (0873), with the bound on tags.
create or replace function app_private.shots_check_values() returns trigger
language plpgsql as $$
begin
  if new.tags is distinct from old.tags then
    perform app_private.check_tag_count(new.tags, old.tags);
  end if;
  if current_user = 'service_role' then
    return new;
  end if;
  if new.status is distinct from old.status
     and (new.status is null or new.status not in ('pending', 'shot', 'reshoot', 'cancelled')) then
    raise exception 'invalid shot status: %', coalesce(new.status, 'null') using errcode = '22023';
  end if;
  if new.custom_fields is not distinct from old.custom_fields
     and new.tags is not distinct from old.tags
     and new.ref_image_paths is not distinct from old.ref_image_paths
     and new.duration_sec is not distinct from old.duration_sec then
    return new;
  end if;
  perform app_private.check_shot_values(new.custom_fields, new.tags, new.ref_image_paths, new.duration_sec);
  if coalesce(cardinality(new.ref_image_paths), 0) > 9
     and cardinality(new.ref_image_paths) > coalesce(cardinality(old.ref_image_paths), 0) then
    raise exception 'invalid shot: at most 9 reference images' using errcode = '22023';
  end if;
  if coalesce(cardinality(new.tags), 0) > 10
     and cardinality(new.tags) > coalesce(cardinality(old.tags), 0) then
    raise exception 'invalid shot: at most 10 tags' using errcode = '22023';
  end if;
  return new;
end;
$$;

drop trigger shots_check_values on public.shots;
-- (Named so that it fires where the trigger of 0270 fired among the others.)
create trigger shots_check_values before insert on public.shots
  for each row execute function app_private.shots_check_new();
create trigger shots_check_values_on_update before update on public.shots
  for each row execute function app_private.shots_check_values();

-- The text limits of a changed shot (0873) are looked at for custom values
-- whose keys may be too long as well. Their condition moves from the
-- trigger into its function: a trigger's condition is read and prepared
-- again for every statement, which upsert_shot and push_shots (a statement
-- for each shot) paid for each shot; a function's once in a session.
create or replace function app_private.shots_text_limits() returns trigger
language plpgsql as $$
begin
  -- Only a changed value that may be beyond its limit.
  if not ((new.shot_number is distinct from old.shot_number and octet_length(new.shot_number) > 200)
          or (new.size is distinct from old.size and octet_length(new.size) > 10000)
          or (new.movement is distinct from old.movement and octet_length(new.movement) > 10000)
          or (new.focal_length is distinct from old.focal_length and octet_length(new.focal_length) > 10000)
          or (new.shooting_time is distinct from old.shooting_time and octet_length(new.shooting_time) > 10000)
          or (new.shooting_scene is distinct from old.shooting_scene and octet_length(new.shooting_scene) > 10000)
          or (new.content is distinct from old.content and octet_length(new.content) > 10000)
          or (new.dialogue is distinct from old.dialogue and octet_length(new.dialogue) > 10000)
          or (new.note is distinct from old.note and octet_length(new.note) > 10000)
          or (new.take_note is distinct from old.take_note and octet_length(new.take_note) > 10000)
          or (new.tags is distinct from old.tags and octet_length(array_to_string(new.tags, '')) > 24)
          or (new.ref_image_path is distinct from old.ref_image_path and octet_length(new.ref_image_path) > 1024)
          or (new.ref_image_paths is distinct from old.ref_image_paths
              and octet_length(array_to_string(new.ref_image_paths, '')) > 1024)
          or (new.custom_fields is distinct from old.custom_fields
              and (jsonb_typeof(new.custom_fields) <> 'object' or pg_column_size(new.custom_fields) > 1400
                   or pg_column_compression(new.custom_fields) is not null
                   or coalesce(octet_length(jsonb_path_query_array(new.custom_fields, '$.keyvalue().key') ->> -1), 0)
                      > 200))) then
    return new;
  end if;
  if current_user <> 'service_role' then
    perform app_private.check_shot_texts(new, old);
  end if;
  return new;
end;
$$;
drop trigger shots_text_limits on public.shots;
create trigger shots_text_limits before update on public.shots
  for each row execute function app_private.shots_text_limits();
