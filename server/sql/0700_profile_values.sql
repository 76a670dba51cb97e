-- Profiles: the values a direct write may store.
--
-- The application saves a nickname only when it is not blank, and trimmed;
-- it stores an avatar only in the owner's own folder of the avatars bucket
-- ("<user id>/..."). A direct write now keeps the same rules:
--   display_name  stored trimmed of spaces, tabs and line breaks; a blank
--                 name is refused ("display name must not be empty"); null
--                 stays allowed (no name).
--   avatar_path   "" clears it; anything else must lie in the profile's own
--                 folder ("invalid avatar path"): a profile cannot show
--                 another user's or a team's picture as its own.
-- Checked on insert and when the column changes, for the API roles only
-- (procedures, the sign-up trigger and the service key are trusted).

create or replace function app_private.is_own_avatar_path(p_user_id uuid, p_path text) returns boolean
language sql immutable as $$
  select lower(p_path) like lower(p_user_id::text) || '/_%'
         and p_path not like '%..%' and p_path not like '%//%' and p_path !~ '[\\[:cntrl:]]'
$$;
revoke execute on function app_private.is_own_avatar_path(uuid, text) from public;
grant execute on function app_private.is_own_avatar_path(uuid, text) to anon, authenticated, service_role;

create or replace function app_private.profiles_check_values() returns trigger
language plpgsql as $$
begin
  if not app_private.is_api_caller() then
    return new;
  end if;
  if tg_op = 'INSERT' or new.display_name is distinct from old.display_name then
    if new.display_name is not null then
      if nullif(btrim(new.display_name, E' \t\r\n'), '') is null then
        raise exception 'display name must not be empty' using errcode = '22023';
      end if;
      new.display_name := btrim(new.display_name, E' \t\r\n');
    end if;
  end if;
  if tg_op = 'INSERT' or new.avatar_path is distinct from old.avatar_path then
    new.avatar_path := nullif(new.avatar_path, '');
    if new.avatar_path is not null and not app_private.is_own_avatar_path(new.id, new.avatar_path) then
      raise exception 'invalid avatar path' using errcode = '22023',
        hint = 'A profile picture lives under <user id>/ in the avatars bucket.';
    end if;
  end if;
  return new;
end;
$$;
revoke execute on function app_private.profiles_check_values() from public;
create trigger profiles_check_values before insert or update on public.profiles
  for each row execute function app_private.profiles_check_values();
