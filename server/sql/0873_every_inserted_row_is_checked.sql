-- The checks of a new shot or project (0783, 0856) were skipped when a row
-- with the same id existed at the time the insert looked, so that an
-- upsert of an existing row met only the checks of its update. But a row
-- whose deletion is not yet committed still exists: the insert then waits
-- for the deletion and goes through unchecked. An editor stored a shot
-- content of a million characters by posting the shot again while
-- push_shots deleted it, and a project came back, with a name of any
-- length, while delete_project removed it.
--
-- Every insert is checked now. A shot's values (status, shapes and counts
-- of 0270, 0783 and 0786, the text limits of 0856 and 0870) are checked
-- against the row of its id in its project as it stands when the insert
-- is made, as the update an upsert turns into is: where there is none, as
-- a new shot; where there is one (an upsert, or a row whose deletion is
-- not yet committed), a value it held may be written again, nothing
-- longer, more or other. A project is checked after it is made (an AFTER INSERT trigger
-- fires only for the rows an insert made), when any deletion it waited for
-- is committed: a deleted project does not come back, and its orientation,
-- name and client are those of a new project. Messages and codes are those
-- of the rules themselves. A shot brought back from the activity feed
-- still comes back as it was, and the service key keeps full rights.
--
-- The checks of a new shot cost nothing measurable: one plain expression
-- over the row, in the check of a shot's values that runs for every
-- insert anyway, tells whether any value may be beyond its limit (a text
-- longer in bytes than its limit in characters, a status other than the
-- four, more tags or images than allowed, tags or paths longer together
-- than one may be, custom values that are not texts of plain size); only
-- then is the row of the same id read, the values measured exactly and the
-- message built. The insert no longer looks for a row of its id first. An
-- update of a shot runs its text limits only for a changed value that may
-- be beyond its limit, decided the same way.
--
-- A shot's custom values are also bounded as a whole now: at most 1 MiB as
-- JSON text, "shot custom values are too large (at most 1 MiB)" (22001),
-- unless they were as large before.

-- The text limits of a shot written as p_new where p_old was stored (null:
-- a new shot): raises 22001 for the first value beyond its limit that is
-- longer than it was.
create function app_private.check_shot_texts(p_new public.shots, p_old public.shots) returns void
language plpgsql stable as $$
declare
  v_size integer;
begin
  if p_new.shot_number is distinct from p_old.shot_number then
    perform app_private.check_text_length('the shot number', p_new.shot_number, p_old.shot_number, 200);
  end if;
  if p_new.size is distinct from p_old.size then
    perform app_private.check_text_length('shot size', p_new.size, p_old.size, 10000);
  end if;
  if p_new.movement is distinct from p_old.movement then
    perform app_private.check_text_length('shot movement', p_new.movement, p_old.movement, 10000);
  end if;
  if p_new.focal_length is distinct from p_old.focal_length then
    perform app_private.check_text_length('shot focal length', p_new.focal_length, p_old.focal_length, 10000);
  end if;
  if p_new.shooting_time is distinct from p_old.shooting_time then
    perform app_private.check_text_length('shot shooting time', p_new.shooting_time, p_old.shooting_time, 10000);
  end if;
  if p_new.shooting_scene is distinct from p_old.shooting_scene then
    perform app_private.check_text_length('shot scene', p_new.shooting_scene, p_old.shooting_scene, 10000);
  end if;
  if p_new.content is distinct from p_old.content then
    perform app_private.check_text_length('shot content', p_new.content, p_old.content, 10000);
  end if;
  if p_new.dialogue is distinct from p_old.dialogue then
    perform app_private.check_text_length('shot dialogue', p_new.dialogue, p_old.dialogue, 10000);
  end if;
  if p_new.note is distinct from p_old.note then
    perform app_private.check_text_length('shot note', p_new.note, p_old.note, 10000);
  end if;
  if p_new.take_note is distinct from p_old.take_note then
    perform app_private.check_text_length('shot take note', p_new.take_note, p_old.take_note, 10000);
  end if;
  if p_new.tags is distinct from p_old.tags then
    perform app_private.check_text_list('shot tags', p_new.tags, p_old.tags, 24, 10000, true);
  end if;
  if p_new.ref_image_path is distinct from p_old.ref_image_path then
    perform app_private.check_text_length('the reference image path', p_new.ref_image_path, p_old.ref_image_path, 1024);
  end if;
  if p_new.ref_image_paths is distinct from p_old.ref_image_paths then
    perform app_private.check_text_list('reference image paths', p_new.ref_image_paths, p_old.ref_image_paths, 1024, 10000);
  end if;
  if p_new.custom_fields is distinct from p_old.custom_fields then
    v_size := octet_length(p_new.custom_fields::text);
    if v_size > 1048576 and v_size > coalesce(octet_length(p_old.custom_fields::text), 0) then
      raise exception 'shot custom values are too large (at most 1 MiB)' using errcode = '22001',
        detail = format('%s bytes given.', v_size);
    end if;
    perform app_private.check_text_list('shot custom values',
      app_private.json_texts(p_new.custom_fields), app_private.json_texts(p_old.custom_fields), 10000, 200);
    if jsonb_typeof(p_new.custom_fields) = 'object'
       and exists (select 1 from jsonb_object_keys(p_new.custom_fields) k
                    where char_length(k) > 200 and not coalesce(p_old.custom_fields ? k, false)) then
      raise exception 'a custom value''s column id is too long (at most 200 characters)' using errcode = '22001';
    end if;
  end if;
end;
$$;
revoke execute on function app_private.check_shot_texts(public.shots, public.shots) from public;
grant execute on function app_private.check_shot_texts(public.shots, public.shots) to anon, authenticated, service_role;

-- ---------------------------------------------------------------------------
-- shots

-- The checks of a new shot p_new where p_old is the row of its id as it
-- stands (null: none): a value p_old holds may stay, as in an update.
create function app_private.check_new_shot(p_new public.shots, p_old public.shots) returns void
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
  if coalesce(cardinality(p_new.tags), 0) > 10 and cardinality(p_new.tags) > coalesce(cardinality(p_old.tags), 0) then
    raise exception 'invalid shot: at most 10 tags' using errcode = '22023';
  end if;
  perform app_private.check_shot_texts(p_new, p_old);
end;
$$;
revoke execute on function app_private.check_new_shot(public.shots, public.shots) from public;
grant execute on function app_private.check_new_shot(public.shots, public.shots) to anon, authenticated, service_role;

create or replace function app_private.shots_check_values() returns trigger
language plpgsql as $$
declare
  v_old public.shots;
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' then
    -- Whether any value may be beyond its limit: true for every new shot
    -- that has one, and for a few that have none. Custom values are of
    -- plain size when they are an object of texts of at most 1400 bytes as
    -- stored (no more than 175 entries, no key or value longer).
    if (new.status is null or new.status not in ('pending', 'shot', 'reshoot', 'cancelled')
        or octet_length(new.shot_number) > 200
        or octet_length(new.size) > 10000 or octet_length(new.movement) > 10000
        or octet_length(new.focal_length) > 10000 or octet_length(new.shooting_time) > 10000
        or octet_length(new.shooting_scene) > 10000 or octet_length(new.content) > 10000
        or octet_length(new.dialogue) > 10000 or octet_length(new.note) > 10000
        or octet_length(new.take_note) > 10000 or octet_length(new.ref_image_path) > 1024
        or cardinality(new.tags) > 10 or array_position(new.tags, null) is not null
        or octet_length(array_to_string(new.tags, '')) > 24
        or cardinality(new.ref_image_paths) > 9 or array_position(new.ref_image_paths, null) is not null
        or octet_length(array_to_string(new.ref_image_paths, '')) > 1024
        or new.duration_sec in ('NaN'::float8, 'Infinity'::float8, '-Infinity'::float8)
        or (new.custom_fields is not null
            and (jsonb_typeof(new.custom_fields) <> 'object' or pg_column_size(new.custom_fields) > 1400
                 or pg_column_compression(new.custom_fields) is not null
                 or new.custom_fields @? '$.* ? (@.type() != "string")')))
       and coalesce(current_setting('korvana.restored_from_event', true), '') = '' then
      -- The row of this id in the same project as it stands, also one
      -- whose deletion is not yet committed.
      select * into v_old from public.shots s where s.id = new.id and s.project_id = new.project_id;
      perform app_private.check_new_shot(new, v_old);
    end if;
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

create or replace function app_private.shots_text_limits() returns trigger
language plpgsql as $$
begin
  if current_user <> 'service_role' then
    perform app_private.check_shot_texts(new, old);
  end if;
  return new;
end;
$$;
drop trigger shots_text_limits on public.shots;
-- Fires only for a changed value that may be beyond its limit.
create trigger shots_text_limits before update on public.shots
  for each row
  when ((new.shot_number is distinct from old.shot_number and octet_length(new.shot_number) > 200)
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
                 or pg_column_compression(new.custom_fields) is not null)))
  execute function app_private.shots_text_limits();

-- ---------------------------------------------------------------------------
-- projects

create or replace function app_private.projects_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if (tg_op = 'INSERT' or new.type is distinct from old.type)
     and (new.type is null or new.type not in ('ad', 'shortVideo', 'mv', 'documentary', 'film')) then
    raise exception 'invalid project type: %', coalesce(new.type, 'null') using errcode = '22023';
  end if;
  if (tg_op = 'INSERT' or new.orientation is distinct from old.orientation)
     and nullif(btrim(coalesce(new.orientation, '')), '') is null then
    raise exception 'project orientation is required' using errcode = '22023';
  end if;
  -- (a new project's orientation: app_private.projects_check_inserted)
  if tg_op = 'UPDATE' and new.orientation is distinct from old.orientation
     and new.orientation not in ('landscape', 'portrait', 'square', 'portraitFourFive', 'portraitThreeFour',
                                 'landscapeFourThree', 'academy', 'cinema') then
    raise exception 'invalid project orientation: %', new.orientation using errcode = '22023';
  end if;
  if tg_op = 'INSERT' or new.visibility is distinct from old.visibility then
    new.visibility := lower(btrim(coalesce(new.visibility, '')));
    if new.visibility not in ('team', 'private') then
      raise exception 'invalid visibility: %', new.visibility using errcode = '22023',
        hint = 'Use team or private.';
    end if;
    if tg_op = 'UPDATE' and new.visibility is distinct from old.visibility
       and app_private.is_api_caller() and app_private.project_level(old.id) < 3 then
      raise exception 'insufficient permission' using errcode = '42501',
        detail = 'Only the project owner and project admins change its visibility.';
    end if;
  end if;
  return new;
end;
$$;

-- The names of its custom columns are checked with the columns
-- (app_private.check_custom_columns_bounds).
create or replace function app_private.projects_text_limits() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if new.name is distinct from old.name then
    perform app_private.check_text_length('the project name', new.name, old.name, 200);
  end if;
  if new.client is distinct from old.client then
    perform app_private.check_text_length('the project''s client', new.client, old.client, 200);
  end if;
  return new;
end;
$$;
drop trigger projects_text_limits on public.projects;
create trigger projects_text_limits before update on public.projects
  for each row execute function app_private.projects_text_limits();

create function app_private.projects_check_inserted() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return null;
  end if;
  -- Deleted while this insert waited for the deletion to end.
  perform app_private.refuse_deleted_project(new.id);
  if new.orientation not in ('landscape', 'portrait', 'square', 'portraitFourFive', 'portraitThreeFour',
                             'landscapeFourThree', 'academy', 'cinema') then
    raise exception 'invalid project orientation: %', new.orientation using errcode = '22023';
  end if;
  perform app_private.check_text_length('the project name', new.name, null, 200);
  perform app_private.check_text_length('the project''s client', new.client, null, 200);
  return null;
end;
$$;
revoke execute on function app_private.projects_check_inserted() from public;
create trigger check_inserted_project after insert on public.projects
  for each row execute function app_private.projects_check_inserted();

-- No longer called: the options are checked with the columns.
drop function app_private.check_custom_column_options(jsonb, jsonb);
