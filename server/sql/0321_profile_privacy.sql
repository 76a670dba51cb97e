-- Profiles and their e-mail addresses.
--
-- A profile (with its e-mail address) is read directly by its owner and by
-- the people who share a project or a team with them: the owners, members
-- and team people of every project the caller reaches, and the members of
-- the caller's teams. Anyone else is found only by find_profiles, by the
-- exact e-mail address or the exact nickname (adding a collaborator), and
-- without the address when found by the nickname.
--
-- The address of a profile is the account's: a direct write cannot set
-- another one (the lookup by address must find the account that owns it).

-- Everyone whose profile the caller may read, the caller included.
create or replace function app_private.my_contacts() returns setof uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    return;
  end if;
  return query
  with reach as (select distinct l.project_id from app_private.my_project_levels() l),
       teams as (select distinct r.team_id from app_private.my_team_roles() r)
  select v_uid
  union
  select p.owner_id from public.projects p join reach r on r.project_id = p.id where p.owner_id is not null
  union
  select m.user_id from public.memberships m join reach r on r.project_id = m.project_id
  union
  select t.owner_id from public.projects p join reach r on r.project_id = p.id join public.teams t on t.id = p.team_id
   where t.owner_id is not null
  union
  select tm.user_id from public.projects p join reach r on r.project_id = p.id
    join public.team_members tm on tm.team_id = p.team_id
   where tm.team_role in ('owner', 'admin') or lower(p.visibility) <> 'private'
  union
  select t.owner_id from public.teams t join teams x on x.team_id = t.id where t.owner_id is not null
  union
  select tm.user_id from public.team_members tm join teams x on x.team_id = tm.team_id;
end;
$$;
revoke execute on function app_private.my_contacts() from public;
grant execute on function app_private.my_contacts() to authenticated, service_role;

drop policy if exists profiles_select on public.profiles;
create policy profiles_select on public.profiles for select to authenticated
  using (id = auth.uid() or id in (select app_private.my_contacts()));

-- The address is the account's whatever a direct write sends (the row
-- rules let a caller write their own profile only).
create or replace function app_private.my_account_email() returns text
language sql stable security definer set search_path = '' as $$
  select lower(nullif(u.email, '')) from auth.users u where u.id = auth.uid()
$$;
revoke execute on function app_private.my_account_email() from public;
grant execute on function app_private.my_account_email() to authenticated, service_role;

create or replace function app_private.profiles_own_email() returns trigger
language plpgsql as $$
begin
  if not app_private.is_api_caller() then
    return new;
  end if;
  if tg_op = 'UPDATE' and new.email is not distinct from old.email then
    return new;
  end if;
  if new.id is distinct from auth.uid() then
    raise exception 'permission denied: a profile is written by its owner' using errcode = '42501';
  end if;
  new.email := app_private.my_account_email();
  return new;
end;
$$;
revoke execute on function app_private.profiles_own_email() from public;
create trigger profiles_own_email before insert or update on public.profiles
  for each row execute function app_private.profiles_own_email();

-- find_profiles(p_column, p_value): registered users whose "email" (lower
-- case) or "display_name" equals the value exactly; at most two rows
-- {id, email, display_name, avatar_path}, so that the caller can tell a
-- nickname that several users have. The address comes with a row found by
-- the address, or of someone whose profile the caller may read anyway.
create or replace function public.find_profiles(p_column text, p_value text)
returns table (id uuid, email text, display_name text, avatar_path text)
language plpgsql stable security definer set search_path = '' as $$
#variable_conflict use_column
begin
  perform app_private.require_uid();
  if p_column is null or p_column not in ('email', 'display_name') then
    raise exception 'invalid lookup column: %', coalesce(p_column, 'null') using errcode = '22023',
      hint = 'Use email or display_name.';
  end if;
  if coalesce(p_value, '') = '' then
    return;
  end if;
  return query
  select pr.id,
         case when p_column = 'email' or pr.id in (select app_private.my_contacts()) then pr.email end,
         pr.display_name, pr.avatar_path
    from public.profiles pr
   where (p_column = 'email' and pr.email = lower(p_value))
      or (p_column = 'display_name' and pr.display_name = p_value)
   order by pr.created_at, pr.id
   limit 2;
end;
$$;
select app_private.signed_in_only('public.find_profiles(text, text)');
